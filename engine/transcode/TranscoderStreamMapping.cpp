// Tying every output stream to the input stream that feeds it, and the
// "Stream mapping:" lines of the log.
#include "engine/transcode/Transcoder.h"
#include "engine/transcode/TranscoderTexts.h"
#include "engine/core/EngineLogger.h"
#include "engine/core/MediaException.h"

namespace vemaro {

// Checks that each output file has a stream, then picks a source and a sync stream for each output
// stream. Explicit maps or automatic choice decide the pick. The chosen source is marked used, so
// automatic picks for later outputs avoid it. In join mode it then gives every output stream one
// matching stream from each input.
void TCustomTranscoder::MapStreams() {
  // Every output file must have a stream.
  for (size_t f = 0; f < outputs_.size(); f++) {
    if (outputs_[f].ctx->nb_streams == 0) {
      av_dump_format(outputs_[f].ctx.get(), int(f), outputs_[f].name.c_str(), 1);
      throw MediaException(Format("Output file #%d does not contain any stream", int(f)));
    }
  }
  // Index of the first stream record of each input file.
  auto recordOf = [&](int file, int stream) { return inputs_[size_t(file)].firstStream + stream; };
  const auto& maps = options_.StreamMaps;
  // When maps are given, there must be exactly one per output stream, in order, and each source
  // and sync pair must name an existing stream.
  if (!maps.empty()) {
    if (maps.size() != ost_.size()) throw MediaException("Number of stream maps must match number of output streams");
    for (const auto& m : maps) {
      if (m.File < 0 || m.File >= int(inputs_.size()) || m.Stream < 0 ||
          m.Stream >= inputs_[size_t(m.File)].streamCount)
        throw MediaException(Format("Could not find input stream #%d.%d", m.File, m.Stream));
      if (m.SyncFile < 0 || m.SyncFile >= int(inputs_.size()) || m.SyncStream < 0 ||
          m.SyncStream >= inputs_[size_t(m.SyncFile)].streamCount)
        throw MediaException(Format("Could not find sync stream #%d.%d", m.SyncFile, m.SyncStream));
    }
  }
  bool programFilter = false;
  // programFilter is true if any input stream lies outside the selected program. That disables the
  // fallback that may reuse a stream.
  for (const auto& ist : ist_) programFilter |= !ist.inProgram;
  for (size_t k = 0; k < ost_.size(); k++) {
    TOutputStream& ost = ost_[k];
    int source = -1;
    int sync = -1;
    // A listed source serves as its own sync stream.
    if (ost.listedSource >= 0) {
      source = sync = ost.listedSource;
    } else if (!maps.empty()) {
      const auto& m = maps[k];
      source = recordOf(m.File, m.Stream);
      sync = recordOf(m.SyncFile, m.SyncStream);
      AVMediaType inType = ist_[size_t(source)].st->codecpar->codec_type;
      if (inType != ost.type) {
        av_dump_format(outputs_[size_t(ost.file)].ctx.get(), ost.file, outputs_[size_t(ost.file)].name.c_str(), 1);
        throw MediaException(Format("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.File, m.Stream,
                                    StreamTypeName(inType), ost.file, ost.index, StreamTypeName(ost.type)));
      }
    } else {
      // The unused stream of the same type that read the most frames while probing.
      int best = -1;
      for (size_t i = 0; i < ist_.size(); i++) {
        const TInputStream& ist = ist_[i];
        if (ist.used || !ist.inProgram || ist.st->discard == AVDISCARD_ALL) continue;
        if (ist.st->codecpar->codec_type != ost.type) continue;
        // In join mode, automatic picks come only from the first input. Later inputs are matched
        // below.
        if (join_ && ist.file != 0) continue;
        // Ties keep the earlier stream, because the comparison is strict.
        if (best < 0 || ist.framesRead > ist_[size_t(best)].framesRead) best = int(i);
      }
      if (best < 0 && !programFilter && !join_) {
        // The fallback takes the last non-discarded stream of the type, even one already used, so
        // a single input stream can feed several outputs.
        for (size_t i = 0; i < ist_.size(); i++) {
          const TInputStream& ist = ist_[i];
          if (ist.st->codecpar->codec_type == ost.type && ist.st->discard != AVDISCARD_ALL) best = int(i);
        }
      }
      if (best < 0) {
        av_dump_format(outputs_[size_t(ost.file)].ctx.get(), ost.file, outputs_[size_t(ost.file)].name.c_str(), 1);
        throw MediaException(Format("Could not find input stream matching output stream #%d.%d (%s)", ost.file,
                                    ost.index, StreamTypeName(ost.type)));
      }
      source = sync = best;
    }
    ist_[size_t(source)].used = true;
    ost.source = source;
    ost.sync = sync;
    ost.active = true;
  }
  if (join_) {
    // Joined inputs follow one another: each output stream takes the matching stream
    // of every later input in turn.
    for (auto& ost : ost_) {
      // joinSources is indexed by input file. Entry 0 is the main source, and -1 marks an input
      // with no matching stream.
      ost.joinSources.assign(inputs_.size(), -1);
      ost.joinSources[0] = ost.source;
      for (size_t f = 1; f < inputs_.size(); f++) {
        int best = -1;
        for (int s = 0; s < inputs_[f].streamCount; s++) {
          int i = inputs_[f].firstStream + s;
          const TInputStream& ist = ist_[size_t(i)];
          if (ist.used || ist.st->discard == AVDISCARD_ALL || ist.st->codecpar->codec_type != ost.type) continue;
          if (best < 0 || ist.framesRead > ist_[size_t(best)].framesRead) best = i;
        }
        // Marking the pick as used makes the next output stream of the same type take a different
        // stream from that input.
        if (best >= 0) ist_[size_t(best)].used = true;
        ost.joinSources[f] = best;
      }
    }
  }
}

// Dumps every output file's format regardless of verbosity. The mapping lines follow only when
// Verbose is at least 0. A sync line is added only where the sync stream differs from the source.
void TCustomTranscoder::LogStreamMapping() {
  for (size_t f = 0; f < outputs_.size(); f++)
    if (outputs_[f].ctx) av_dump_format(outputs_[f].ctx.get(), int(f), outputs_[f].name.c_str(), 1);
  if (options_.Verbose < 0) return;
  auto& log = TEngineLogger::Instance();
  log.Log(this, llVerbose, "Stream mapping:");
  for (const auto& ost : ost_) {
    if (ost.source < 0) continue;
    const TInputStream& src = ist_[size_t(ost.source)];
    log.LogFormat(this, llVerbose, "  Stream #%d.%d -> #%d.%d (%s)", src.file, src.index, ost.file, ost.index,
                  StreamTypeName(ost.type));
    if (ost.burnSource >= 0) {
      const TInputStream& subs = ist_[size_t(ost.burnSource)];
      log.LogFormat(this, llVerbose, "  Stream #%d.%d -> #%d.%d (subtitles drawn into the video%s)", subs.file,
                    subs.index, ost.file, ost.index, ost.burn && ost.burn->ForcedOnly() ? ", forced ones only" : "");
    }
    if (ost.sync != ost.source) {
      const TInputStream& sync = ist_[size_t(ost.sync)];
      log.LogFormat(this, llVerbose, " [sync #%d.%d (%s)]", sync.file, sync.index,
                    StreamTypeName(sync.st->codecpar->codec_type));
    }
  }
}

}  // namespace vemaro
