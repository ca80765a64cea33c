#pragma once
// clsZipCode: one remembered location of the closest-ZIP memo (the normalised code and the
// latitude and longitude texts as read from the database).
#include <string>

#include "runtime/dispatch.h"

namespace qip {

class clsZipCode : public runtime::Object {
  public:
    std::string UniqueZip;
    std::string Latitude;
    std::string Longitude;

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::vector<runtime::MemberInfo> Members() const override;
    std::string TypeName() const override { return "clsZipCode"; }
};

}  // namespace qip
