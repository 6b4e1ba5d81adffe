/*
 * Fatal libjpeg errors format libjpeg's message into the shared `JpegJumpErrors` and longjmp to
 * the caller's `setjmp`. `libjpegFailure` then turns that kept message into a `CodecError`.
 */
#include "codecs/jpeg/libjpeg.h"

namespace ketro {

namespace {

extern "C" [[noreturn]] void keepMessageAndJump(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegJumpErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

extern "C" void printNothing(j_common_ptr /*cinfo*/) {}

}  // namespace

jpeg_error_mgr* installJumpingErrors(JpegJumpErrors& errors) noexcept {
    jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
    manager->error_exit = &keepMessageAndJump;
    manager->output_message = &printNothing;
    // Cleared so that `libjpegFailure` adds no library text when no fatal error happened.
    errors.message[0] = '\0';
    return manager;
}

CodecError libjpegFailure(std::string_view domain, int code, std::string_view message,
                          const JpegJumpErrors& errors) {
    return CodecError::withLibraryText(domain, code, message, errors.message);
}

}  // namespace ketro
