#pragma once
// The look the players' bars share (seek bars, volume bars, the trim range bar): a
// horizontal TTrackBar2 with a user-drawn track and thumbs, drawn as a rounded groove
// filled up to the thumb (between the thumbs with two) and a round knob ThumbSize
// pixels wide. Forms that hit-test the knob themselves use ThumbSize as its width.
namespace vemaro {

class TTrackBar2;

void ApplyMediaBarLook(TTrackBar2& bar, int thumbSize = 14);

}  // namespace vemaro
