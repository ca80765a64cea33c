/*
 * Gives the library's settings class its preference gets and lets and its late-bound access. The
 * macro list expands to one get and one let per preference over prefs_, and Invoke and Members
 * both go through a single table built from LibraryPreferences.
 */
#include "settings/library_preferences.h"

#include "runtime/dispatch.h"
#include "settings/preference_dispatch.h"

namespace qip::lib {

#define QIP_DEFINE_LIB_PREFERENCE(Name, Type) QIP_DEFINE_PREFERENCE(clsSettings, Name, Type)
QIP_LIBRARY_PREFERENCES(QIP_DEFINE_LIB_PREFERENCE)
#undef QIP_DEFINE_LIB_PREFERENCE

namespace {

const runtime::DispatchTable<clsSettings>& PreferencesTable() {
    // Built on the first call only; C++ initializes a function-local static once, even when first
    // calls run at the same time.
    static const runtime::DispatchTable<clsSettings> t = [] {
        runtime::DispatchTable<clsSettings> table;
        AddPreferenceMembers<clsSettings>(
            table, LibraryPreferences(),
            [](clsSettings& s) -> PreferenceStore& { return s.Preferences(); });
        return table;
    }();
    return t;
}

}  // namespace

runtime::Variant clsSettings::Invoke(std::string_view name, runtime::CallKind kind,
                                     std::span<runtime::Variant> args) {
    return PreferencesTable().Invoke(*this, name, kind, args);
}

std::vector<runtime::MemberInfo> clsSettings::Members() const {
    return PreferencesTable().Members();
}

}  // namespace qip::lib
