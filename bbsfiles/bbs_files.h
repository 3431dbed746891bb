#pragma once

// The names of the BBS's files that the door opens, as the BBS names them. STATUS.DAT lies in
// BbsPath, SYSOP.LOG in LogPath, the others in DataPath (all from STATUS.DAT).

#include <string_view>

namespace kovarn {

inline constexpr std::string_view kStatusName = "STATUS.DAT";
inline constexpr std::string_view kSysopLogName = "SYSOP.LOG";
inline constexpr std::string_view kUserListName = "USER.LST";
inline constexpr std::string_view kSystemLogName = "ZLOG.DAT";
// Every file directory of the file base; downloads are looked up in each.
inline constexpr std::string_view kDirPattern = "*.DIR";

}  // namespace kovarn
