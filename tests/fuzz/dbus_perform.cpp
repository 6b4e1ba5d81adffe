// The arguments of a D-Bus Perform call as the service reads them, before anything runs. The
// input is a little program that builds the call: the action (a catalogue id or any text), up to
// seven parameters (a known or any name, with a value of one of the types a D-Bus variant may
// carry), up to five input paths and the output folder. Texts are valid UTF-8 without NUL, as the
// bus delivers them. An accepted call must name only absolute paths.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shortcuts/conversion_action.h"
#include "shortcuts/frontends/perform_request.h"

namespace {

class Reader final {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value = (value << 8U) | byte();
        }
        return value;
    }

    /// A length byte, then that many bytes as UTF-8 (NULs dropped, as the bus allows none).
    QString text() {
        const std::size_t length = byte();
        QByteArray bytes;
        for (std::size_t i = 0; i < length && at_ < size_; ++i) {
            const std::uint8_t c = byte();
            if (c != 0) {
                bytes.push_back(static_cast<char>(c));
            }
        }
        return QString::fromUtf8(bytes);
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

QVariant value(Reader& in) {
    const std::uint64_t n = in.number();
    switch (in.byte() % 12) {
        case 0:
            return in.text();
        case 1:
            return QVariant::fromValue(static_cast<std::int32_t>(n));
        case 2:
            return QVariant::fromValue(static_cast<std::uint32_t>(n));
        case 3:
            return QVariant::fromValue(static_cast<qlonglong>(n));
        case 4:
            return QVariant::fromValue(static_cast<qulonglong>(n));
        case 5:
            return QVariant::fromValue(static_cast<uchar>(n));
        case 6:
            return QVariant::fromValue(static_cast<short>(n));
        case 7:
            return QVariant::fromValue(static_cast<ushort>(n));
        case 8:
            return QVariant::fromValue(static_cast<double>(static_cast<std::int64_t>(n)));
        case 9:
            return QVariant::fromValue((n & 1U) != 0);
        case 10:
            return QStringList{in.text(), in.text()};
        default:
            return QVariant::fromValue(in.text().toUtf8());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::string_view, 5> kNames{"format", "preset", "quality", "dpi", "width"};
    Reader in(data, size);
    const auto actions = ketro::conversionActions();
    const std::uint8_t pick = in.byte();
    const QString action =
        pick < 0x80 ? QString::fromUtf8(actions[pick % actions.size()].id.data(),
                                        static_cast<qsizetype>(actions[pick % actions.size()].id.size()))
                    : in.text();
    QVariantMap parameters;
    for (int count = in.byte() % 8; count > 0; --count) {
        const std::uint8_t name = in.byte();
        const QString key =
            name < 0xC0 ? QString::fromLatin1(kNames[name % kNames.size()].data(),
                                              static_cast<qsizetype>(kNames[name % kNames.size()].size()))
                        : in.text();
        parameters.insert(key, value(in));
    }
    QStringList inputs;
    for (int count = in.byte() % 6; count > 0; --count) {
        inputs << in.text();
    }
    const QString outputDir = in.text();

    const ketro::PerformRequestRead read = ketro::readPerformRequest(action, parameters, inputs, outputDir);
    if (read.request.has_value() == !read.error.isEmpty()) {
        std::abort();  // exactly one of a request and a refusal
    }
    if (read.request) {
        for (const auto& file : read.request->files) {
            if (!file.is_absolute()) {
                std::abort();
            }
        }
        if (read.request->outputFolder && !read.request->outputFolder->is_absolute()) {
            std::abort();
        }
        if (read.request->files.size() != static_cast<std::size_t>(inputs.size())) {
            std::abort();
        }
    }
    return 0;
}
