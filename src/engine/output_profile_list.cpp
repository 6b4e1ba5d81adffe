/*
 * Constructs the list over a profile store and hands it a callback that re-emits the store's
 * change notice as profilesChanged.
 */
#include "engine/output_profile_list.h"

namespace ketro {

OutputProfileList::OutputProfileList(std::optional<std::filesystem::path> profilesDirectory, QObject* parent)
    : QObject(parent),
      store_(profilesDirectory ? *profilesDirectory : CMYKProfileStore::defaultProfilesDirectory(),
             [this] { emit profilesChanged(); }) {}

}  // namespace ketro
