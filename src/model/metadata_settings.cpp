/*
 * Converts MetadataSettings to and from a JSON object with four keys and supplies its std::hash.
 * fromJson reads each key through JsonObjectReader, so a missing key, a null or a wrong JSON type
 * throws DecodingError naming that key's path.
 */
#include "model/metadata_settings.h"

#include "model/hash_combine.h"
#include "model/json_object_reader.h"

namespace ketro {

nlohmann::json MetadataSettings::toJson() const {
    return nlohmann::json{
        {"copyright", copyright},
        {"author", author},
        {"caption", caption},
        {"removeGPS", removeGPS},
    };
}

MetadataSettings MetadataSettings::fromJson(const nlohmann::json& object, const std::string& codingPath) {
    const JsonObjectReader reader(object, codingPath);
    MetadataSettings settings;
    settings.copyright = reader.string("copyright");
    settings.author = reader.string("author");
    settings.caption = reader.string("caption");
    settings.removeGPS = reader.boolean("removeGPS");
    return settings;
}

}  // namespace ketro

std::size_t std::hash<ketro::MetadataSettings>::operator()(
    const ketro::MetadataSettings& settings) const noexcept {
    // Hashes the same four fields that the defaulted operator== compares, so equal settings always
    // give equal hashes.
    std::size_t seed = 0;
    ketro::hashCombine(seed, settings.copyright);
    ketro::hashCombine(seed, settings.author);
    ketro::hashCombine(seed, settings.caption);
    ketro::hashCombine(seed, settings.removeGPS);
    return seed;
}
