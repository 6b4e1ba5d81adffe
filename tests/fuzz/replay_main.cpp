// Replays saved inputs through a fuzz entry without libFuzzer, so that every crash once found stays
// checked by the ordinary test run. Arguments: files or folders (read recursively; a missing folder
// is skipped). Exits 0 when every input went through; a fault aborts the process as it would
// under the fuzzer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool replayFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << path << '\n';
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    static_cast<void>(LLVMFuzzerTestOneInput(data.data(), data.size()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool ok = true;
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path argument(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(argument, error)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(argument)) {
                if (entry.is_regular_file() && entry.path().filename() != ".gitkeep") {
                    ok = replayFile(entry.path()) && ok;
                    ++count;
                }
            }
        } else if (std::filesystem::exists(argument, error)) {
            ok = replayFile(argument) && ok;
            ++count;
        }
    }
    std::cout << "replayed " << count << " inputs\n";
    return ok ? 0 : 1;
}
