/*
 * Answers each sidecar read or parse with a SidecarError built from the path; writing stores
 * nothing, and the JSON text is empty.
 */
#include "experiment/sidecar.h"

namespace mlstim {

std::string SidecarJson(const SessionRecord&) { return {}; }
void WriteSidecar(const std::string&, const SessionRecord&) {}
SessionRecord ReadSidecar(const std::string& path) { throw SidecarError(path); }
SessionRecord ParseSidecar(std::string_view, const std::string& path) { throw SidecarError(path); }

} // namespace mlstim
