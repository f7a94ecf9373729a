#pragma once

// The program's name: its window and message-box title, the application name
// under which the settings file lives (so it may never change), and the
// organisation that names the settings folder.
inline constexpr char programName[] = "Lumitag";
inline constexpr char organisationName[] = "Vantor";
