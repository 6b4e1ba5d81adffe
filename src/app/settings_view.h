#pragma once

#include <QTabWidget>

namespace ketro {

class CacheSettingsModel;
class CliLinkInstaller;
class UpdateChecker;

/// The Settings window's content: the tabs Cache (retention, size, Clear Cache), CLI Tool (the
/// command-line program's link) and Updates (the automatic-check switch, Check for Updates Now). The
/// models outlive the view. Building it reads the cache size; the link's state is read again each
/// time the CLI Tool tab is shown (chosen, or the window shown with it chosen).
class SettingsView final : public QTabWidget {
    Q_OBJECT

  public:
    SettingsView(CacheSettingsModel& cache, CliLinkInstaller& cli, UpdateChecker& updater,
                 QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refreshCliWhenShown();
    [[nodiscard]] QWidget* makeCacheTab(CacheSettingsModel& cache);
    [[nodiscard]] QWidget* makeCliTab(CliLinkInstaller& cli);
    [[nodiscard]] QWidget* makeUpdatesTab(UpdateChecker& updater);

    CliLinkInstaller& cli_;
    QWidget* cliTab_ = nullptr;
};

}  // namespace ketro
