#pragma once
// The worksheet-function library's settings object (its `clsSettings`): the route, MapPoint and
// restart preferences of the shared class, then the Canadian-data members.
#include "functions/connect.h"
#include "settings/library_preferences.h"

namespace qip {

class LibrarySettingsObject : public lib::clsSettings {
  public:
    std::string CanadaFileType() const { return LibraryCanadaFileType(); }
    bool CanadaFlag() const { return LibraryCanadaFlag(); }

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::vector<runtime::MemberInfo> Members() const override;
};

}  // namespace qip
