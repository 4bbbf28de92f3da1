/*
 * Wraps one zstd decoding context and its prepared dictionaries so that concatenated frames decode
 * under a 64 MiB cap. New gives the context a window limit and, when a dictionary is passed,
 * prepares it under the ID its header carries. Decode walks the frames one by one under the mutex.
 * It picks each frame's dictionary from that frame's header and streams the output into one
 * growing string. The destructor releases the dictionaries and then the context.
 */
#include "internal/zstd_decoder.hpp"

#include <zstd.h>

#include <algorithm>

namespace pyresolver::pypirsf {
namespace {

core::Error zstdError(std::size_t code, std::size_t frame) {
  return core::errorf("pypirsf: zstd frame {}: {}", frame, ZSTD_getErrorName(code));
}

}  // namespace

core::Result<std::unique_ptr<ZstdDecoder>> ZstdDecoder::New(std::string_view dictionary) {
  std::unique_ptr<ZstdDecoder> decoder(new ZstdDecoder());
  decoder->context_ = ZSTD_createDCtx();
  if (decoder->context_ == nullptr) {
    return core::fail("pypirsf: cannot create a zstd decoder");
  }
  // The window limit bounds what one frame may ask the decoder to hold.
  const std::size_t set = ZSTD_DCtx_setParameter(decoder->context_, ZSTD_d_windowLogMax, 26);
  if (ZSTD_isError(set)) {
    return core::fail("pypirsf: zstd decoder settings: {}", ZSTD_getErrorName(set));
  }
  if (!dictionary.empty()) {
    const unsigned id = ZSTD_getDictID_fromDict(dictionary.data(), dictionary.size());
    // An ID of 0 means the bytes carry no standard dictionary header, so frames could not name it.
    if (id == 0) {
      return core::fail("pypirsf: zstd dictionary of {} bytes is not in the standard dictionary format",
                        dictionary.size());
    }
    ZSTD_DDict* prepared = ZSTD_createDDict(dictionary.data(), dictionary.size());
    if (prepared == nullptr) {
      return core::fail("pypirsf: zstd dictionary {} refused", id);
    }
    // On any earlier failure the unique_ptr destroys the partly built decoder, and its destructor
    // frees whatever was created.
    decoder->dictionaries_.emplace(id, prepared);
  }
  return decoder;
}

ZstdDecoder::~ZstdDecoder() {
  for (const auto& [id, prepared] : dictionaries_) {
    ZSTD_freeDDict(prepared);
  }
  ZSTD_freeDCtx(context_);
}

core::Result<std::string> ZstdDecoder::Decode(std::string_view frames) const {
  // Decode is const but uses the one shared context, so calls are serialized here.
  const std::scoped_lock lock(mu_);
  std::string out;
  std::size_t produced = 0;
  for (std::size_t frame = 0; !frames.empty(); ++frame) {
    const std::size_t frame_size = ZSTD_findFrameCompressedSize(frames.data(), frames.size());
    if (ZSTD_isError(frame_size)) {
      return core::fail(zstdError(frame_size, frame));
    }
    const ZSTD_DDict* prepared = nullptr;
    // A frame naming no dictionary (ID 0) is decoded with prepared left null.
    if (const unsigned id = ZSTD_getDictID_fromFrame(frames.data(), frame_size); id != 0) {
      const auto found = dictionaries_.find(id);
      if (found == dictionaries_.end()) {
        return core::fail("pypirsf: zstd frame {} names unknown dictionary {}", frame, id);
      }
      prepared = found->second;
    }
    // Resetting only the session clears the previous frame's state but keeps the window limit set
    // in New.
    ZSTD_DCtx_reset(context_, ZSTD_reset_session_only);
    // Referencing null drops any dictionary left from the previous frame, so each frame uses
    // exactly the one its header names.
    if (const std::size_t ref = ZSTD_DCtx_refDDict(context_, prepared); ZSTD_isError(ref)) {
      return core::fail(zstdError(ref, frame));
    }
    ZSTD_inBuffer in{frames.data(), frame_size, 0};
    std::size_t pending = 1;
    while (pending != 0) {
      // Room for one more block, never far past the limit.
      out.resize(std::max(out.size(), produced + ZSTD_DStreamOutSize()));
      // out grows in steps while produced counts the bytes actually written; the final resize
      // trims the slack.
      ZSTD_outBuffer sink{out.data() + produced, out.size() - produced, 0};
      const std::size_t in_before = in.pos;
      pending = ZSTD_decompressStream(context_, &sink, &in);
      if (ZSTD_isError(pending)) {
        return core::fail(zstdError(pending, frame));
      }
      produced += sink.pos;
      if (produced > kMaxDecodedSize) {
        return core::fail("pypirsf: zstd output exceeds {} bytes", kMaxDecodedSize);
      }
      // With the frame unfinished, a pass that yields no output and consumes no input means the
      // frame ends early; without this check the loop would not end.
      if (pending != 0 && sink.pos == 0 && in.pos == in_before) {
        return core::fail("pypirsf: zstd frame {}: truncated", frame);
      }
    }
    frames.remove_prefix(frame_size);
  }
  out.resize(produced);
  return out;
}

}  // namespace pyresolver::pypirsf
