#pragma once

// The program's identity, used by the window title, the About box and the
// update check.
inline constexpr char AppName[] = "Kestrix";
inline constexpr char AppVersion[] = "2.0";
inline constexpr int BuildDate = 20170620; // YYYYMMDD
