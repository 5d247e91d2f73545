#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/design/trial_order.h"
#include "stimulus/error.h"

namespace mlstim {

// The version recorded with every session.
inline constexpr std::string_view ProgramVersion = "1.0";

// The screen the session shows its stimuli on.
struct ScreenInfo {
    std::int32_t widthPx = 0;  // device pixels
    std::int32_t heightPx = 0;
    double scale = 1.0;        // device pixels per logical pixel

    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

// One trial as the sidecar keeps it: the sequence refers to plan rows by
// their lines, which stay meaningful to a reader of the file.
struct SidecarTrial {
    std::int32_t number = 0;
    std::int32_t block = 0;
    std::int64_t planLine = 0;
    Side comparisonSide = Side::Right;
    // Constant stimuli: the trial's comparison length in pixels (the key
    // "comp-length"); 0, and no key, for the other methods.
    std::int32_t compLength = 0;

    friend bool operator==(const SidecarTrial&, const SidecarTrial&) = default;
};

// What a session needs to resume and a methods section needs to report.
struct SessionRecord {
    std::string programVersion{ProgramVersion};
    std::string participant;
    std::string planFile;     // the plan's file name
    std::string planSha256;
    std::uint64_t seed = 0;
    TrialOrder order = TrialOrder::Blocked;
    SidePolicy sides = SidePolicy::Right;
    std::vector<SidecarTrial> trials;
    ScreenInfo screen;
    double pixelPitchMm = 0;
    double viewingDistanceCm = 0;
    // The gap between the test and the comparison surfaces as the session
    // lays them side by side, in device pixels from the right edge of the
    // left surface to the left edge of the right one (none in the sidecars
    // of sessions before it was recorded). The sidecar states it in
    // millimetres as well, at the pixel pitch.
    std::optional<double> surfaceGapPx;
    std::string startTime;    // local ISO 8601
    bool finished = false;

    friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

// The sidecar cannot be read: "FILE: DETAIL".
class SidecarError : public Error {
public:
    using Error::Error;
};

// The record as indented JSON (UTF-8, keys in a fixed order).
std::string SidecarJson(const SessionRecord& record);

// The sidecar could not be written: "cannot write the sidecar PATH: DETAIL";
// the old sidecar, if any, is as it was.
class SidecarWriteError : public Error {
public:
    using Error::Error;
};

// Writes the record through the safe writer (WriteFileSafely): the old
// sidecar stays whole until the new one is on the disk. Raises
// SidecarWriteError, naming the file, with the writer's message.
void WriteSidecar(const std::string& path, const SessionRecord& record);

// Reads a sidecar back; a missing file, bad JSON or a missing or mistyped
// key raises SidecarError naming the file and the key.
SessionRecord ReadSidecar(const std::string& path);
// The same, but nothing where nothing is at the path.
std::optional<SessionRecord> ReadSidecarIfAny(const std::string& path);
SessionRecord ParseSidecar(std::string_view json, const std::string& path);

} // namespace mlstim
