#include "codecs/core/grid_table_transform.h"

#include <dlfcn.h>
#include <lcms2.h>
#include <lcms2_plugin.h>

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace ketro {

namespace {

/// LittleCMS's optimiser, exported by the library for its plug-ins but not declared by every
/// version's headers: looked up by name, so that a library without it only loses the table.
using OptimizePipelineFn = cmsBool (*)(cmsContext, cmsPipeline**, cmsUInt32Number, cmsUInt32Number*,
                                       cmsUInt32Number*, cmsUInt32Number*);

OptimizePipelineFn optimizePipeline() noexcept {
    return reinterpret_cast<OptimizePipelineFn>(::dlsym(RTLD_DEFAULT, "_cmsOptimizePipeline"));
}

struct GridTable {
    std::vector<std::uint16_t> points;
    std::uint32_t domain[3] = {};
    std::uint32_t stride[3] = {};
};

/// What the transform plug-in is given and finds: the intent of the transform being built (the
/// plug-in is not told it), and the table when the optimised pipeline is one.
struct PluginState {
    std::uint32_t intent = 0;
    OptimizePipelineFn optimize = nullptr;
    bool optimized = false;
    GridTable* table = nullptr;
    /// The optimised pipeline the transform took over (the transform owns it).
    cmsPipeline* pipeline = nullptr;
};

/// The grid table that `pipeline` is as a whole, if it is one: a single 3-D table of 16-bit
/// samples, three outputs, tetrahedral interpolation.
bool readGridTable(cmsPipeline* pipeline, GridTable& table) {
    if (pipeline == nullptr || cmsPipelineStageCount(pipeline) != 1) {
        return false;
    }
    cmsStage* stage = cmsPipelineGetPtrToFirstStage(pipeline);
    if (cmsStageType(stage) != cmsSigCLutElemType || cmsStageInputChannels(stage) != 3 ||
        cmsStageOutputChannels(stage) != 3) {
        return false;
    }
    const auto* clut = static_cast<const _cmsStageCLutData*>(cmsStageData(stage));
    const cmsInterpParams* params = clut != nullptr ? clut->Params : nullptr;
    if (params == nullptr || clut->HasFloatValues || clut->Tab.T == nullptr || params->nInputs != 3 ||
        params->nOutputs != 3 || (params->dwFlags & (CMS_LERP_FLAGS_FLOAT | CMS_LERP_FLAGS_TRILINEAR)) != 0) {
        return false;
    }
    std::size_t points = 1;
    for (int i = 0; i < 3; ++i) {
        if (params->nSamples[i] < 2 || params->Domain[i] != params->nSamples[i] - 1) {
            return false;
        }
        points *= params->nSamples[i];
    }
    // Input channel i steps through the table by opta[2 - i].
    if (params->opta[0] != 3 || params->opta[1] != 3 * params->nSamples[2] ||
        params->opta[2] != params->opta[1] * params->nSamples[1] || clut->nEntries != points * 3) {
        return false;
    }
    table.points.assign(clut->Tab.T, clut->Tab.T + points * 3);
    for (int i = 0; i < 3; ++i) {
        table.domain[i] = params->Domain[i];
        table.stride[i] = params->opta[2 - i];
    }
    return true;
}

/// Never called: the transform's pixels are converted by `GridTableTransform` itself.
void unusedWorker(struct _cmstransform_struct* /*transform*/, const void* /*in*/, void* /*out*/,
                  cmsUInt32Number /*pixels*/, cmsUInt32Number /*lines*/, const cmsStride* /*stride*/) {}

/// Optimises the pipeline exactly as LittleCMS would next (same intent, formats and flags) and
/// takes the transform over when the result is a grid table; otherwise declines without touching
/// the pipeline, and LittleCMS goes on as usual.
cmsBool takeGridTable(_cmsTransform2Fn* xform, void** /*userData*/, _cmsFreeUserDataFn* /*free*/,
                      cmsPipeline** lut, cmsUInt32Number* inputFormat, cmsUInt32Number* outputFormat,
                      cmsUInt32Number* flags) {
    auto* state = static_cast<PluginState*>(cmsGetContextUserData(cmsGetPipelineContextID(*lut)));
    if (state == nullptr || state->optimize == nullptr || state->table == nullptr) {
        return FALSE;
    }
    // Only a copy is tried, so that a decline leaves LittleCMS's own pipeline as it was.
    cmsPipeline* trial = cmsPipelineDup(*lut);
    cmsUInt32Number inFormat = *inputFormat;
    cmsUInt32Number outFormat = *outputFormat;
    cmsUInt32Number trialFlags = *flags;
    (void)state->optimize(cmsGetPipelineContextID(*lut), &trial, state->intent, &inFormat, &outFormat,
                          &trialFlags);
    if (trial == nullptr || !readGridTable(trial, *state->table)) {
        if (trial != nullptr) {
            cmsPipelineFree(trial);
        }
        state->table->points.clear();
        return FALSE;
    }
    cmsPipelineFree(*lut);
    *lut = trial;
    *inputFormat = inFormat;
    *outputFormat = outFormat;
    *flags = trialFlags;
    *xform = &unusedWorker;
    state->optimized = true;
    state->pipeline = trial;
    return TRUE;
}

const cmsPluginTransform kGridTablePlugin = {
    {cmsPluginMagicNumber, 2080, cmsPluginTransformSig, nullptr},
    {.xform = &takeGridTable},
};

void ignoreError(cmsContext /*context*/, cmsUInt32Number /*code*/, const char* /*text*/) {}

/// LittleCMS's 16-to-8-bit narrowing of its output formatters.
std::uint8_t narrowed(std::uint16_t value) noexcept {
    return static_cast<std::uint8_t>((std::uint32_t{value} * 65281u + 8388608u) >> 24);
}

/// A pseudo-random 16-bit value (a fixed sequence).
std::uint16_t nextProbe(std::uint32_t& state) noexcept {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint16_t>(state >> 16);
}

}  // namespace

void GridTableTransform::ContextDeleter::operator()(_cmsContext_struct* context) const noexcept {
    if (context != nullptr) {
        cmsDeleteContext(context);
    }
}

GridTableTransform::~GridTableTransform() = default;

std::unique_ptr<GridTableTransform> GridTableTransform::build(void* input, void* output,
                                                              std::uint32_t inputFormat,
                                                              std::uint32_t outputFormat,
                                                              std::uint32_t intent, std::uint32_t flags) {
    std::unique_ptr<GridTableTransform> built(new GridTableTransform());
    built->sixteenBitOutput_ = T_BYTES(outputFormat) == 2;
    const bool layouts =
        T_CHANNELS(inputFormat) == 3 && T_BYTES(inputFormat) == 2 && T_PLANAR(inputFormat) == 0 &&
        T_ENDIAN16(inputFormat) == 0 && T_CHANNELS(outputFormat) == 3 &&
        (T_BYTES(outputFormat) == 1 || T_BYTES(outputFormat) == 2) && T_PLANAR(outputFormat) == 0 &&
        T_ENDIAN16(outputFormat) == 0 && T_EXTRA(inputFormat) == 0 && T_EXTRA(outputFormat) == 0 &&
        T_FLOAT(inputFormat) == 0 && T_FLOAT(outputFormat) == 0 &&
        (flags & (cmsFLAGS_GAMUTCHECK | cmsFLAGS_NULLTRANSFORM | cmsFLAGS_COPY_ALPHA)) == 0;
    GridTable table;
    // The plug-in reads and writes `state` only while the transform below is built, on this
    // thread; no other transform is ever made in the context.
    PluginState state;
    state.intent = intent;
    state.optimize = layouts ? optimizePipeline() : nullptr;
    state.table = &table;
    built->context_.reset(cmsCreateContext(const_cast<cmsPluginTransform*>(&kGridTablePlugin), &state));
    if (built->context_ == nullptr) {
        return nullptr;
    }
    cmsSetLogErrorHandlerTHR(built->context_.get(), &ignoreError);
    built->transform_.reset(cmsCreateTransformTHR(built->context_.get(), input, inputFormat, output,
                                                  outputFormat, intent, flags));
    if (built->transform_ == nullptr) {
        return nullptr;
    }
    if (!state.optimized) {
        return built;  // LittleCMS's own transform, as usual
    }
    built->table_ = std::move(table.points);
    built->pipeline_ = state.pipeline;
    std::copy(std::begin(table.domain), std::end(table.domain), built->domain_);
    std::copy(std::begin(table.stride), std::end(table.stride), built->stride_);
    built->table_.push_back(0);  // the spare sample
    built->eights_ = __builtin_cpu_supports("avx2") != 0;
    if (built->eights_ && !built->matchesLittleCMS(true)) {
        built->eights_ = false;
    }
    if (!built->matchesLittleCMS(false)) {
        // Not LittleCMS's arithmetic: its own transform, built again without the plug-in.
        built->table_.clear();
        built->transform_.reset(cmsCreateTransform(input, inputFormat, output, outputFormat, intent, flags));
        if (built->transform_ == nullptr) {
            return nullptr;
        }
    }
    return built;
}

inline void GridTableTransform::interpolate(const std::uint16_t in[3], std::uint16_t out[3]) const noexcept {
    // Per channel: the grid cell's offset, the step to the next point (none at the end of the
    // range) and the 16-bit fixed-point position within the cell, as LittleCMS computes them.
    const auto fixed = [](std::uint32_t value, std::uint32_t domain) {
        const std::uint32_t scaled = value * domain;
        return scaled + (scaled + 0x7fffu) / 0xffffu;
    };
    const std::uint32_t fx = fixed(in[0], domain_[0]);
    const std::uint32_t fy = fixed(in[1], domain_[1]);
    const std::uint32_t fz = fixed(in[2], domain_[2]);
    const std::uint32_t rx = fx & 0xffffu;
    const std::uint32_t ry = fy & 0xffffu;
    const std::uint32_t rz = fz & 0xffffu;
    const std::uint32_t sx = in[0] == 0xffff ? 0 : stride_[0];
    const std::uint32_t sy = in[1] == 0xffff ? 0 : stride_[1];
    const std::uint32_t sz = in[2] == 0xffff ? 0 : stride_[2];
    const std::uint16_t* p0 =
        table_.data() + (fx >> 16) * stride_[0] + (fy >> 16) * stride_[1] + (fz >> 16) * stride_[2];
    // The tetrahedron: from the cell's first corner along the channels by falling position. Where
    // positions tie, every order gives the same sum, so the first and last channels may be picked
    // without branches (all three tied, they may even be the same one).
    const std::uint32_t r0 = std::max(rx, std::max(ry, rz));
    const std::uint32_t r2 = std::min(rx, std::min(ry, rz));
    const std::uint32_t r1 = rx + ry + rz - r0 - r2;
    const std::uint32_t o3 = sx + sy + sz;
    const std::uint32_t o1 = rx == r0 ? sx : (ry == r0 ? sy : sz);
    const std::uint32_t o2 = o3 - (rz == r2 ? sz : (ry == r2 ? sy : sx));
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t c0 = p0[c];
        const std::uint32_t c1 = p0[o1 + c];
        const std::uint32_t c2 = p0[o2 + c];
        const std::uint32_t c3 = p0[o3 + c];
        // 32-bit wrapping arithmetic, as LittleCMS's int arithmetic behaves.
        const std::uint32_t sum = (c1 - c0) * r0 + (c2 - c1) * r1 + (c3 - c2) * r2 + 0x8001u;
        const auto shifted = static_cast<std::uint32_t>(static_cast<std::int32_t>(sum) >> 16);
        out[c] = static_cast<std::uint16_t>(
            c0 + static_cast<std::uint32_t>(static_cast<std::int32_t>(sum + shifted) >> 16));
    }
}

void GridTableTransform::convertPixels(const std::uint8_t* input, std::uint8_t* output, std::uint32_t from,
                                       std::uint32_t to) const noexcept {
    for (std::uint32_t x = from; x < to; ++x) {
        std::uint16_t in[3];
        std::uint16_t out[3];
        std::memcpy(in, input + std::size_t{6} * x, 6);
        interpolate(in, out);
        if (sixteenBitOutput_) {
            std::memcpy(output + std::size_t{6} * x, out, 6);
        } else {
            output[3 * x] = narrowed(out[0]);
            output[3 * x + 1] = narrowed(out[1]);
            output[3 * x + 2] = narrowed(out[2]);
        }
    }
}

// The arithmetic of `interpolate`, on eight pixels at once.
[[gnu::target("avx2")]] std::uint32_t GridTableTransform::convertEights(const std::uint8_t* input,
                                                                        std::uint8_t* output,
                                                                        std::uint32_t width) const noexcept {
    const __m256i lanes = _mm256_setr_epi32(0, 6, 12, 18, 24, 30, 36, 42);
    const __m256i low16 = _mm256_set1_epi32(0xffff);
    const __m256i all16 = _mm256_set1_epi32(0xffff);
    const __m256i half = _mm256_set1_epi32(0x7fff);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i bias = _mm256_set1_epi32(0x8001);
    const auto* table = reinterpret_cast<const int*>(table_.data());
    const __m256i domain[3] = {_mm256_set1_epi32(static_cast<int>(domain_[0])),
                               _mm256_set1_epi32(static_cast<int>(domain_[1])),
                               _mm256_set1_epi32(static_cast<int>(domain_[2]))};
    const __m256i stride[3] = {_mm256_set1_epi32(static_cast<int>(stride_[0])),
                               _mm256_set1_epi32(static_cast<int>(stride_[1])),
                               _mm256_set1_epi32(static_cast<int>(stride_[2]))};
    std::uint32_t x = 0;
    for (; x + 8 < width; x += 8) {
        const auto* pixels = reinterpret_cast<const int*>(input + std::size_t{6} * x);
        __m256i base = _mm256_setzero_si256();
        __m256i rest[3];
        __m256i step[3];
        for (int i = 0; i < 3; ++i) {
            const __m256i value = _mm256_and_si256(
                _mm256_i32gather_epi32(pixels, _mm256_add_epi32(lanes, _mm256_set1_epi32(2 * i)), 1), low16);
            // fixed = scaled + (scaled + 0x7fff) / 0xffff; the quotient, at most a few hundred, is
            // (a + (a >> 16) + 1) >> 16 for every a this range gives (checked against LittleCMS).
            const __m256i scaled = _mm256_mullo_epi32(value, domain[i]);
            const __m256i a = _mm256_add_epi32(scaled, half);
            const __m256i quotient =
                _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(a, _mm256_srli_epi32(a, 16)), one), 16);
            const __m256i fixed = _mm256_add_epi32(scaled, quotient);
            base = _mm256_add_epi32(base, _mm256_mullo_epi32(_mm256_srli_epi32(fixed, 16), stride[i]));
            rest[i] = _mm256_and_si256(fixed, low16);
            step[i] = _mm256_andnot_si256(_mm256_cmpeq_epi32(value, all16), stride[i]);
        }
        const __m256i r0 = _mm256_max_epu32(rest[0], _mm256_max_epu32(rest[1], rest[2]));
        const __m256i r2 = _mm256_min_epu32(rest[0], _mm256_min_epu32(rest[1], rest[2]));
        const __m256i r1 = _mm256_sub_epi32(
            _mm256_sub_epi32(_mm256_add_epi32(rest[0], _mm256_add_epi32(rest[1], rest[2])), r0), r2);
        const __m256i o3 = _mm256_add_epi32(step[0], _mm256_add_epi32(step[1], step[2]));
        // o1: the step of the channel with the largest position (x, else y, else z);
        // o2: o3 less the step of the one with the smallest (z, else y, else x).
        const __m256i o1 =
            _mm256_blendv_epi8(_mm256_blendv_epi8(step[2], step[1], _mm256_cmpeq_epi32(rest[1], r0)), step[0],
                               _mm256_cmpeq_epi32(rest[0], r0));
        const __m256i o2 = _mm256_sub_epi32(
            o3, _mm256_blendv_epi8(_mm256_blendv_epi8(step[0], step[1], _mm256_cmpeq_epi32(rest[1], r2)),
                                   step[2], _mm256_cmpeq_epi32(rest[2], r2)));
        alignas(32) std::uint32_t results[3][8];
        for (int c = 0; c < 3; ++c) {
            const __m256i at = _mm256_add_epi32(base, _mm256_set1_epi32(c));
            const __m256i c0 = _mm256_and_si256(_mm256_i32gather_epi32(table, at, 2), low16);
            const __m256i c1 =
                _mm256_and_si256(_mm256_i32gather_epi32(table, _mm256_add_epi32(at, o1), 2), low16);
            const __m256i c2 =
                _mm256_and_si256(_mm256_i32gather_epi32(table, _mm256_add_epi32(at, o2), 2), low16);
            const __m256i c3 =
                _mm256_and_si256(_mm256_i32gather_epi32(table, _mm256_add_epi32(at, o3), 2), low16);
            const __m256i sum =
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(c1, c0), r0),
                                                  _mm256_mullo_epi32(_mm256_sub_epi32(c2, c1), r1)),
                                 _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(c3, c2), r2), bias));
            const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_srai_epi32(sum, 16)), 16);
            __m256i value = _mm256_and_si256(_mm256_add_epi32(c0, rounded), low16);
            if (!sixteenBitOutput_) {
                value =
                    _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(value, _mm256_set1_epi32(65281)),
                                                       _mm256_set1_epi32(8388608)),
                                      24);
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(results[c]), value);
        }
        if (sixteenBitOutput_) {
            std::uint8_t* out = output + std::size_t{6} * x;
            for (int p = 0; p < 8; ++p) {
                const std::uint16_t samples[3] = {static_cast<std::uint16_t>(results[0][p]),
                                                  static_cast<std::uint16_t>(results[1][p]),
                                                  static_cast<std::uint16_t>(results[2][p])};
                std::memcpy(out + 6 * p, samples, 6);
            }
        } else {
            std::uint8_t* out = output + std::size_t{3} * x;
            for (int p = 0; p < 8; ++p) {
                out[3 * p] = static_cast<std::uint8_t>(results[0][p]);
                out[3 * p + 1] = static_cast<std::uint8_t>(results[1][p]);
                out[3 * p + 2] = static_cast<std::uint8_t>(results[2][p]);
            }
        }
    }
    return x;
}

void GridTableTransform::convertRow(const std::uint8_t* input, std::uint8_t* output,
                                    std::uint32_t width) const noexcept {
    const std::uint32_t done = eights_ ? convertEights(input, output, width) : 0;
    convertPixels(input, output, done, width);
}

void GridTableTransform::convert(const std::uint8_t* input, std::size_t inStride, std::uint8_t* output,
                                 std::size_t outStride, std::uint32_t width,
                                 std::uint32_t rows) const noexcept {
    if (table_.empty()) {
        cmsDoTransformLineStride(transform_.get(), input, output, width, rows,
                                 static_cast<cmsUInt32Number>(inStride),
                                 static_cast<cmsUInt32Number>(outStride), 0, 0);
        return;
    }
    for (std::uint32_t y = 0; y < rows; ++y) {
        convertRow(input + inStride * y, output + outStride * y, width);
    }
}

bool GridTableTransform::matchesLittleCMS(bool eights) const {
    // Every grid cell's corners and edges along each axis, the ends of the range, and a fixed
    // pseudo-random set.
    std::vector<std::uint16_t> probes;
    std::vector<std::uint16_t> values = {0, 1, 2, 0x7fff, 0x8000, 0xfffe, 0xffff};
    for (std::uint32_t i = 0; i <= domain_[0]; ++i) {
        const auto node =
            static_cast<std::uint32_t>((std::uint64_t{i} * 0xffff + domain_[0] / 2) / domain_[0]);
        for (const std::int32_t delta : {-1, 0, 1}) {
            const std::int64_t value = std::int64_t{node} + delta;
            if (value >= 0 && value <= 0xffff) {
                values.push_back(static_cast<std::uint16_t>(value));
            }
        }
    }
    for (const std::uint16_t a : values) {
        for (const std::uint16_t b : {std::uint16_t{0}, std::uint16_t{0x4000}, std::uint16_t{0xffff}, a}) {
            probes.insert(probes.end(), {a, b, std::uint16_t(0xffff - a), b, a, a, a, a, b});
        }
    }
    std::uint32_t state = 0x9e3779b9u;
    for (int i = 0; i < 3 * 20000; ++i) {
        probes.push_back(nextProbe(state));
    }
    const auto pixels = static_cast<std::uint32_t>(probes.size() / 3);
    const std::size_t outBytes = std::size_t{pixels} * 3 * (sixteenBitOutput_ ? 2 : 1);
    std::vector<std::uint8_t> theirs(outBytes);
    std::vector<std::uint8_t> ours(outBytes);
    const auto* in = reinterpret_cast<const std::uint8_t*>(probes.data());
    // What LittleCMS's transform does with each pixel: its input formatter, its pipeline (the
    // table's own interpolation) and its output formatter.
    auto* transform = static_cast<struct _cmstransform_struct*>(transform_.get());
    cmsFormatter16 fromInput = nullptr;
    cmsFormatter16 toOutput = nullptr;
    _cmsGetTransformFormatters16(transform, &fromInput, &toOutput);
    const auto* pipeline = static_cast<const cmsPipeline*>(pipeline_);
    if (fromInput == nullptr || toOutput == nullptr || pipeline == nullptr) {
        return false;
    }
    cmsUInt8Number* accum = const_cast<cmsUInt8Number*>(in);
    cmsUInt8Number* written = theirs.data();
    for (std::uint32_t i = 0; i < pixels; ++i) {
        cmsUInt16Number wIn[cmsMAXCHANNELS] = {};
        cmsUInt16Number wOut[cmsMAXCHANNELS] = {};
        accum = fromInput(transform, wIn, accum, 0);
        cmsPipelineEval16(wIn, wOut, pipeline);
        written = toOutput(transform, wOut, written, 0);
    }
    if (eights) {
        convertRow(in, ours.data(), pixels);
    } else {
        convertPixels(in, ours.data(), 0, pixels);
    }
    return ours == theirs;
}

}  // namespace ketro
