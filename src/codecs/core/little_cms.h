#pragma once

namespace ketro {

/// Installs a silent error handler in LittleCMS's global context, once per process, so that no
/// library message reaches stdout or stderr; failures are reported by return values instead.
/// Every function of the codecs that calls LittleCMS calls this first. Any thread.
void silenceLittleCMS() noexcept;

}  // namespace ketro
