/*
 * Marks what the Kelmoro shared library exports. The library is built with
 * hidden symbols: only declarations marked here (the C interface, the C++
 * embedding interface and the testing hooks) are visible to a host.
 */
#ifndef KELMORO_EXPORT_H
#define KELMORO_EXPORT_H

#if defined(_WIN32)
#if defined(KELMORO_BUILDING_LIBRARY)
#define KELMORO_EXPORT __declspec(dllexport)
#else
#define KELMORO_EXPORT __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KELMORO_EXPORT __attribute__((visibility("default")))
#else
#define KELMORO_EXPORT
#endif

/* For the private parts of an exported class (its Impl), which would
 * otherwise be exported along with it. */
#if defined(__GNUC__) && !defined(_WIN32)
#define KELMORO_NO_EXPORT __attribute__((visibility("hidden")))
#else
#define KELMORO_NO_EXPORT
#endif

#endif /* KELMORO_EXPORT_H */
