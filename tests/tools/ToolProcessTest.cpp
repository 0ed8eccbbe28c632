#include "ToolProcess.h"

// How a tool's end reads: what it printed, its exit status, and a death by a signal as a failure.
TEST (ToolProcess, ExitStatusAndSignals)
{
    struct Case { const char* script; int exitCode; const char* printed; };
    const Case cases[] = {
        { "echo out; echo err >&2", 0, "out\nerr\n" },
        { "exit 3", 3, "" },
        { "echo written; kill -SEGV $$", 128 + SIGSEGV, "written\n[/bin/sh ended by signal 11 (Segmentation fault)]" },
        { "kill -ABRT $$", 128 + SIGABRT, "[/bin/sh ended by signal 6 (Aborted)]" },
    };
    for (const auto& c : cases)
    {
        const auto run = runTool ("/bin/sh", { "-c", c.script });
        EXPECT_EQ (run.exitCode, c.exitCode) << c.script;
        EXPECT_EQ (run.output, c.printed) << c.script;
    }
}

TEST (ToolProcess, ChildThatDoesNotFinishIsStopped)
{
    const auto run = runTool ("/bin/sh", { "-c", "echo started; exec sleep 60" }, 200);
    EXPECT_EQ (run.exitCode, -1);
    EXPECT_EQ (run.output, "started\n[/bin/sh did not finish within 200 ms]");
}
