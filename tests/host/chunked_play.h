// A job played in-process a page at a time, with a look between the
// pages: loads and enables the driver module, plays the job on the printer
// into `output`, disables and unloads the driver. `beforeChunk(n)` runs
// before the nth page is handed on (and once more, n = pages + 1, before
// the document ends), so that a test can damage what the driver keeps
// between pages or arm a fault.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <variant>

#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "job_session.h"

namespace hosttest {

inline JobReport playInChunks(const job::JobDescription& job, const std::string& printer, const std::string& output,
                              std::atomic<DWORD>& jobIds, const std::function<void(std::size_t)>& beforeChunk) {
    JobPlayer player;
    std::string error;
    if (!player.open(binDir() + "/qvdrv.so", error)) {
        JobReport refused;
        refused.messages.push_back(error);
        refused.failedCall = "the driver did not enable";
        return refused;
    }
    std::size_t at = 0, chunks = 0;
    auto next = [&](std::vector<job::Statement>& chunk, std::string&) {
        if (beforeChunk) beforeChunk(++chunks);
        chunk.clear();
        while (at < job.statements.size()) {
            chunk.push_back(job.statements[at++]);
            if (std::holds_alternative<job::PageEnd>(chunk.back().body)) break;
        }
        return true;
    };
    JobReport report;
    {
        JobSession session(&player.entries(), jobIds, true, next, &job.statements, job.source, printer, output);
        report = session.play();
    }
    player.close();
    return report;
}

}  // namespace hosttest
