#include "codecs/jpeg/jpeg_decompressor.h"

#include <csetjmp>
#include <cstdlib>

// After jpeglib.h, which it needs.
#include <jerror.h>

#include "codecs/core/conversion_error.h"

namespace ketro::decoding {

namespace {

// Progressive files with more scans than this are refused: each scan costs a full pass over
// the coefficients, so a small file with thousands of scans would take minutes.
constexpr int kMaxProgressiveScans = 500;

// Messages are never printed. Warnings that mean lost or made-up pixels (premature end, bad
// Huffman codes, lost restart sync ...) are counted in num_warnings and fail the decode. Stray
// bytes between markers, which many cameras write before the end marker, lose no pixel data by
// themselves and are let through.
extern "C" void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA) {
        cinfo->err->num_warnings++;
    }
}

extern "C" void jpegProgress(j_common_ptr cinfo) {
    auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (cinfo->is_decompressor != 0 && dinfo->input_scan_number > kMaxProgressiveScans) {
        cinfo->err->error_exit(cinfo);
    }
}

// The one function that calls setjmp. It owns no C++ objects, so the longjmp from libjpeg's
// error handler skips no destructor.
bool runGuarded(j_decompress_ptr cinfo, JpegJumpErrors* errors, JpegStep step, JpegJob* job) {
    if (setjmp(errors->jump) != 0) {
        return false;
    }
    step(cinfo, job);
    return true;
}

void createStep(j_decompress_ptr cinfo, JpegJob* /*job*/) {
    jpeg_create_decompress(cinfo);
}

}  // namespace

void readJPEGHeaderStep(j_decompress_ptr cinfo, JpegJob* job) {
    jpeg_mem_src(cinfo, job->file, job->fileSize);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    if (jpeg_read_icc_profile(cinfo, &job->icc, &job->iccSize) == FALSE) {
        job->icc = nullptr;
        job->iccSize = 0;
    }
    // Header warnings (an unknown JFIF revision, a damaged profile, which is then dropped) leave
    // the pixels intact; only warnings while the pixels are read mean lost or made-up data.
    cinfo->err->num_warnings = 0;
}

void calcJPEGOutputDimensionsStep(j_decompress_ptr cinfo, JpegJob* /*job*/) {
    jpeg_calc_output_dimensions(cinfo);
}

void readJPEGPixelsStep(j_decompress_ptr cinfo, JpegJob* job) {
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = job->pixels + job->rowBytes * cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
        }
    }
    jpeg_finish_decompress(cinfo);
}

JpegDecompressor::JpegDecompressor() {
    cinfo_.err = installJumpingErrors(errors_);
    errors_.manager.emit_message = jpegEmitMessage;
    progress_.progress_monitor = jpegProgress;
    if (!runGuarded(&cinfo_, &errors_, &createStep, nullptr)) {
        throw ConversionError::readFailed();
    }
    created_ = true;
    cinfo_.progress = &progress_;
}

JpegDecompressor::~JpegDecompressor() {
    if (created_) {
        jpeg_destroy_decompress(&cinfo_);
    }
    std::free(job_.icc);
}

bool JpegDecompressor::tryRun(JpegStep step) noexcept {
    return runGuarded(&cinfo_, &errors_, step, &job_) && cinfo_.err->num_warnings == 0;
}

void JpegDecompressor::run(JpegStep step) {
    if (!tryRun(step)) {
        throw ConversionError::readFailed();
    }
}

}  // namespace ketro::decoding
