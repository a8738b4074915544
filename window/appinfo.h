#pragma once

// Name, version and release date, kept in one place so that the title bar,
// the About text and the version compare of the update check never disagree.
inline constexpr char AppName[] = "Kestrix";
inline constexpr char AppVersion[] = "2.0";
inline constexpr int BuildDate = 20170620; // YYYYMMDD
