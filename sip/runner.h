// Runs a script's commands against the handheld. While the options dialog
// is open, the dialog's modal loop asks the runner for the next command.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sip/handheld.h"
#include "sip/script.h"

// Runs `script` as the program `program` does: its error, if any, on stderr
// as one line with the line number; returns the exit status (0 done).
int runScript(Handheld& handheld, const std::string& script, const std::string& modulePath,
              const char* program);

class ScriptRunner {
  public:
    ScriptRunner(Handheld& handheld, std::vector<ScriptCommand> commands, std::ostream& out,
                 std::string modulePath);

    // Runs every command; false on the first error (see errorLine/errorText).
    bool run();
    int errorLine() const { return failedLine; }
    const std::string& errorText() const { return failure; }
    // Exit status the program should use for the error: 2 script, 3 module.
    int errorStatus() const { return failureStatus; }

    // Runs one command; false when it failed.
    bool execute(const ScriptCommand& command);

    // Every command a script takes, one line each: its usage and what it does.
    static std::string commandsHelp();

  private:
    // A script verb and the member that runs its command (runner.cpp's VERBS).
    struct Verb {
        const char* name;
        const char* usage;
        const char* summary;
        bool (ScriptRunner::*run)(const ScriptCommand& command);
    };
    static const Verb VERBS[];

    bool fail(const ScriptCommand& command, const std::string& reason, int status = 2);
    bool tapCommand(const ScriptCommand& command);
    bool typeCommand(const ScriptCommand& command);
    bool pickCommand(const ScriptCommand& command);
    bool penCommand(const ScriptCommand& command);
    bool clipCommand(const ScriptCommand& command);
    bool loadCommand(const ScriptCommand& command);
    bool objectCommand(const ScriptCommand& command);
    bool optionsCommand(const ScriptCommand& command);
    bool unloadCommand(const ScriptCommand& command);
    bool shotCommand(const ScriptCommand& command);
    bool stateCommand(const ScriptCommand& command);
    bool dialogCommand(const ScriptCommand& command);
    bool registryCommand(const ScriptCommand& command);
    bool setClipboard(const std::string& text);
    static int pumpDialog(HWND dialog, void* context);

    Handheld& handheld;
    std::vector<ScriptCommand> commands;
    size_t next = 0;
    std::ostream& out;
    std::string modulePath;
    int failedLine = 0;
    int failureStatus = 0;
    std::string failure;
};
