#pragma once

// lumitag frames [options] VIDEO --out DIR: the frames of a video as images,
// without a display. argv[1] is "frames". Returns the process exit code: 0
// when every selected frame is there, 1 when the video ended early or broke
// part way or a frame could not be written, 2 for a wrong command line or a
// file that is not a readable video, 128 + the signal's number when SIGINT or
// SIGTERM stopped it.
int runFramesCommand(int argc, char** argv);
