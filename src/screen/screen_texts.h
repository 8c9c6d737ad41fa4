#pragma once
// The screen's own texts.
#include <string_view>

namespace tq {

// The caption of every box the screen itself shows.
inline constexpr std::string_view kNoticeCaption = "注意";

inline constexpr std::string_view kStartingStatus = "挑選班級後請按[開始轉檔]鈕.";
inline constexpr std::string_view kProcessingStatus = "正在處理...";
inline constexpr std::string_view kRunDone = "處理完成 ";
inline constexpr std::string_view kNoClassTicked = "請勾選班級";
// The progress frame's words while a run works, and once 停止 was pressed.
inline constexpr std::string_view kRunningText = "轉檔中..請稍待...";
inline constexpr std::string_view kStoppingText = "停止中..本班級完成後停止...";
// The closing box's offer after a stop: the classes not run ticked again.
inline constexpr std::string_view kTickNotRunOffer = "勾選未處理班級";

}  // namespace tq
