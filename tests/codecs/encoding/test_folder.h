/*
 * Gives a test a new folder under the system temporary folder, named with a random UUID so
 * separate runs do not collide. Copying is deleted, so only one object ever removes the folder.
 */
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "model/uuid.h"

namespace ketro {

/// A fresh folder under the system temporary folder, removed with its contents afterwards.
class TestFolder {
  public:
    TestFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("ketro-encoding-test-" + Uuid::random().uuidString())) {
        std::filesystem::create_directories(path_);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    ~TestFolder() {
        // Removal errors are ignored so the destructor cannot throw.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] bool isEmpty() const { return std::filesystem::is_empty(path_); }

  private:
    std::filesystem::path path_;
};

}  // namespace ketro
