// Programs run as a user's shell runs them: a pipeline of processes started by fork and
// exec, standard streams on files or pipes, with no shell of its own counted in the time.
// Standard error is read as it comes, which tells when the last process ended (the pipe's
// far end closes), when a line of interest came, and keeps the end of any complaint.
#pragma once

#include <string>
#include <vector>

namespace cli {

// A program and its arguments; the program is looked up on PATH.
using Words = std::vector<std::string>;

struct Launch {
  std::vector<Words> stages;  // each stage's standard output feeds the next's standard input
  std::string input;          // file on the first stage's standard input; empty: /dev/null
  std::string output;         // file made for the last stage's standard output; empty: /dev/null
  double deadline = 900;      // seconds; past it every process of the launch is killed
  // When set, the time at which this folder first holds an entry whose name does not start
  // with a dot (a picture renamed into place, not its hidden temporary file).
  std::string watchFolder;
  // When set, the time at which a line of standard error first contains this text.
  std::string watchLine;
};

struct Outcome {
  bool ok = false;        // every stage exited with status 0 before the deadline
  bool timedOut = false;  // the deadline passed and the processes were killed
  double seconds = 0;     // from the first fork to the last process reaped
  // The earlier of the two watches, in seconds from the start; -1 when neither happened.
  double firstSeconds = -1;
  long maxRssKib = 0;     // the largest peak resident set among the stages (wait4's rusage)
  std::string status;     // "exit 0", "exit 2", "signal 9", ... of the first stage that failed
  std::string errorTail;  // the last few kilobytes the stages wrote to standard error
};

// Runs the launch to its end or its deadline. Never throws for a program that fails to start:
// that stage exits with status 127 and says why on standard error.
Outcome Run(const Launch& launch);

// "plexidoscope-render a.png -o b.png | ..." for messages.
std::string Describe(const Launch& launch);

}  // namespace cli
