#pragma once

#include "common/ui/page_shell.h"
#include "runtime/page_container.h"

#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace kelmoro::ui {
class BodySwitch;
}

namespace kelmoro::report {

class ActivityReportModel;
class ActivityReportState;
struct ActivityReportEntity;

// The "activity_report" page: owns its view model and shows its state.
class ActivityReportPage : public ui::PageShell<ActivityReportModel, ActivityReportState>,
                           public SystemBackHandler {
    Q_OBJECT
public:
    ActivityReportPage(std::optional<qint64> surveyRecordId, std::optional<qint64> templateId,
                       QString fromPage, QWidget* parent = nullptr);

    std::optional<qint64> surveyRecordId() const;
    std::optional<qint64> templateId() const;
    const QString& fromPage() const;

    // As the back image: leaves with "" and asks for the search screen. Not
    // on the module's own start route "/", where back leaves the app.
    bool handleSystemBack() override;
};

// The page's screen: a bar with the back image and "再测一次", and a body
// that follows the report: spinner, the server's message, or the content.
class ActivityReportState : public QWidget {
    Q_OBJECT
public:
    ActivityReportState(ActivityReportModel* model, QWidget* parent = nullptr);
    ~ActivityReportState() override;

    // The body: spinner, the server's message or the content.
    ui::BodySwitch* body() const { return m_body; }
    // The two bar actions, as a tap runs them.
    void back();
    void testAgain();

private:
    friend class ui::PageShell<ActivityReportModel, ActivityReportState>;
    void initState();
    void build(const ActivityReportEntity* report);
    void relayout();
    QWidget* buildBar();
    QWidget* content(const ActivityReportEntity& report);
    void leave(const QString& button, void (*jump)());

    ActivityReportModel* m_model;
    QVBoxLayout* m_column;
    ui::BodySwitch* m_body = nullptr;
};

} // namespace kelmoro::report
