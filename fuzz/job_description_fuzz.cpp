// Fuzz target: job descriptions (qvprint print JOB). The input is a job
// description's text, read by the job reader; what it takes is summed up as
// qvprint does. An input that starts like a PBM, PGM, PNG or JPEG file is
// also read as an image statement's file is (decoded whole); one that
// starts like a TrueType font file or collection, as qvprint's check of a
// text's face reads the face's file.
#include "fuzz_target.h"

#include "face_file.h"
#include "job_description.h"

#include <cstdio>
#include <string>

QV_FUZZ_TARGET(job_description) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    job::JobDescription job;
    std::string error;
    if (job::parseJob("fuzz.job", text, job, error)) {
        (void)job.documentName();
        for (const job::Statement& s : job.statements) (void)job::keyword(s.body);
    }
    if (size > 0 && (data[0] == 'P' || data[0] == 0x89 || data[0] == 0xFF)) {
        const std::string path = qvfuzz::scratchDirectory() + "/image.pgm";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            const bool ok = std::fwrite(data, 1, size, f) == size;
            if (std::fclose(f) == 0 && ok) {
                int32_t width = 0, height = 0;
                std::string why;
                (void)job::readImageHeader(path, width, height, why);
            }
        }
    }
    const bool font = size >= 4 && (std::string(reinterpret_cast<const char*>(data), 4) == std::string("\0\1\0\0", 4) ||
                                    std::string(reinterpret_cast<const char*>(data), 4) == "true" ||
                                    std::string(reinterpret_cast<const char*>(data), 4) == "ttcf");
    if (font) {
        for (uint32_t member : {0u, 1u}) {
            jobfont::FaceFile face;
            if (!face.open(data, size, member)) continue;
            (void)face.missingTables();
            (void)face.unmappedReason();
            for (uint32_t glyph = 0; glyph < 16; ++glyph) (void)face.glyphDamage(static_cast<uint16_t>(glyph));
            (void)face.glyphDamage(0xFFFF);
        }
    }
    return 0;
}
