// What the run prints on standard output, as the command line chose it:
//   kTable  the table, the serial step's messages and the prompt; a key
//           decides between a rescan and the end (the tool as it always was)
//   kJson   --json: one JSON document and nothing else (json_document.h);
//           one scan, no prompt, no key read
// Set by AnswerArguments before the first scan; read by the steps that print.
#pragma once

enum class OutputMode { kTable, kJson };

extern OutputMode ChosenOutput;

// Whether the output mode is the table: the table's rules and rows and the
// serial step's messages print only then.
inline bool OutputIsTable() { return ChosenOutput == OutputMode::kTable; }
