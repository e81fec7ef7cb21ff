// How a run ends: each exit code, which nightly events test, beside the
// message that goes with it where it has one.
#pragma once

// A file's failure: its exit code, the message when the file cannot be
// opened (or, for the bulletin, created), and the one when it fails later.
struct file_failure {
    int code;
    const char* not_opened;
    const char* failed_later;
};

// An end with one message.
struct ending {
    int code;
    const char* message;
};

inline constexpr int exit_done = 0;
inline constexpr file_failure users_failure = {1, "Users file does not exist", "Users file can not be read"};
inline constexpr file_failure bulletin_failure = {2, "Bulletin file can  not be created",
                                                  "Bulletin file can not be written"};
inline constexpr ending bad_level = {3, "Must have a Security Level > 0"};
inline constexpr file_failure title_failure = {4, "Title file does not exist", "Title file can not be read"};
inline constexpr file_failure caption_failure = {5, "Caption file does not exist", "Caption file can not be read"};
// --version or --help whose text could not be written to standard output:
// like a bulletin that could not be written, with no message.
inline constexpr int exit_answer_unwritten = bulletin_failure.code;
// Too few arguments: the help screen was shown.
inline constexpr int exit_help_shown = 99;
// Ctrl-C or Ctrl-Break ended the run, where no signal ends it.
inline constexpr int exit_on_break = 130;
// The processor is older than the program needs: checked before anything else.
inline constexpr ending old_processor = {255, "This program needs a 386 or later."};
