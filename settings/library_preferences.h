#pragma once
// The worksheet-function library's settings class (`clsSettings` of QIPLarkspanCF): the route,
// MapPoint and restart preferences, each a get and let over the same registry value as the
// add-in's member of that name. The library adds its Canadian-data members in a derived class,
// whose Invoke tries its own members and then this one's.
#include <span>
#include <string>
#include <vector>

#include "runtime/object.h"
#include "settings/preferences.h"

namespace qip::lib {

class clsSettings : public runtime::Object {
  public:
    QIP_LIBRARY_PREFERENCES(QIP_DECLARE_PREFERENCE)

    PreferenceStore& Preferences() { return prefs_; }

    runtime::Variant Invoke(std::string_view name, runtime::CallKind kind,
                            std::span<runtime::Variant> args) override;
    std::vector<runtime::MemberInfo> Members() const override;
    std::string TypeName() const override { return "clsSettings"; }

  protected:
    PreferenceStore prefs_;
};

}  // namespace qip::lib
