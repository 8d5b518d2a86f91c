// Test helpers are header-only for now; this unit keeps the helper library non-empty.
namespace kelmoro::test {
int supportLibraryAnchor = 0;
}
