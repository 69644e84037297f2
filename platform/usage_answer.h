#pragma once

class QCommandLineParser;

// Answers --help and --version on the standard output and ends the program with 0, as Qt's parser does on Linux;
// does nothing when neither was given. On Windows Qt's parser would show a message box when the program has no
// console, which neither a script nor an installer's check can read: there a program started from a console without
// output handles of its own (a window program) writes to that console.
void AnswerHelpOrVersion(const QCommandLineParser& parser);
