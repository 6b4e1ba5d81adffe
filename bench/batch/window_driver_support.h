#pragma once

// What the window drivers share: the "Add Files" answer of a case and the event-loop wait.

#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "ui/add_files_actions.h"

namespace ketro::bench {

/// Answers "Add Files" with the files of the case.
class FixedChooser final : public FileChooser {
  public:
    explicit FixedChooser(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}
    void chooseFiles(QWidget* /*parent*/, const QString& /*filter*/,
                     std::function<void(std::vector<std::filesystem::path>)> accepted) override {
        accepted(files_);
    }
    void chooseFolder(QWidget* /*parent*/,
                      std::function<void(std::vector<std::filesystem::path>)> accepted) override {
        accepted({});
    }

  private:
    std::vector<std::filesystem::path> files_;
};

/// Runs the event loop until `done` holds or `timeoutMs` passes, looking every 5 ms without
/// keeping a CPU busy (the window's own threads need every CPU of the case).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &loop, [&done, &loop] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return done();
}

}  // namespace ketro::bench
