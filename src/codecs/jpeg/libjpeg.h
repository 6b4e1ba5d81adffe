#pragma once

// libjpeg's error manager for every user of libjpeg in the codecs, and its one error translator.
// libjpeg reports a fatal error by calling `error_exit`, which must not return: the manager keeps
// libjpeg's own message and jumps back to the `setjmp` of the caller, which sits in a small
// function that owns no C++ object.

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
#include <string_view>

#include "codecs/core/codec_error.h"

namespace ketro {

/// The jumping error manager; `manager` is its first member, so libjpeg's pointer to it is a
/// pointer to the whole.
struct JpegJumpErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    /// libjpeg's message for the fatal error, empty until one happened.
    char message[JMSG_LENGTH_MAX];
};

/// Sets up `errors` as libjpeg's standard manager whose fatal errors keep their message and jump
/// to `errors.jump`, and whose messages are never printed (warnings still count in
/// `num_warnings`). Returns the manager for `cinfo.err`.
jpeg_error_mgr* installJumpingErrors(JpegJumpErrors& errors) noexcept;

/// The error of `domain` and `code` whose message is `message`, followed by ": " and libjpeg's
/// message from `errors` when there is one.
[[nodiscard]] CodecError libjpegFailure(std::string_view domain, int code, std::string_view message,
                                        const JpegJumpErrors& errors);

}  // namespace ketro
