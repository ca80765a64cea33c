/*
 * A COM-visible clsSettings object with two read-only properties, recomputed on every read from
 * LibraryCanadaFileType and LibraryCanadaFlag. Invoke dispatches them by name, and Members
 * describes them to callers.
 */
#pragma once
// The worksheet-function library's settings object (its `clsSettings`).
#include "functions/connect.h"

namespace qip {

class LibrarySettingsObject : public com::Object {
public:
    std::string CanadaFileType() const { return LibraryCanadaFileType(); }
    bool CanadaFlag() const { return LibraryCanadaFlag(); }

    runtime::Variant Invoke(std::string_view name, com::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::vector<com::MemberInfo> Members() const override;
    std::string TypeName() const override { return "clsSettings"; }
};

}  // namespace qip
