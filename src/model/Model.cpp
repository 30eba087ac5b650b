#include "Model.h"

#include "AuthCrypto.h"

using K = FieldKind;

int TableDesc::indexOf(QStringView column) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (column.compare(columns[i].name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

void TSQLUser::SetPasswordPlain(const QString& password) {
    PasswordHashHexa = QString::fromLatin1(AuthCrypto::PasswordHashHexa(password));
}

const std::vector<FieldInfo<TSQLAuthGroup>>& TSQLAuthGroup::fields() {
    using T = TSQLAuthGroup;
    static const std::vector<FieldInfo<T>> f{
        {"Ident", K::Text, &T::Ident, 50, true},
        {"SessionTimeout", K::Integer, &T::SessionTimeout},
        {"AccessRights", K::Text, &T::AccessRights, 1600},
    };
    return f;
}

const std::vector<FieldInfo<TSQLUser>>& TSQLUser::fields() {
    using T = TSQLUser;
    static const std::vector<FieldInfo<T>> f{
        {"LogonName", K::Text, &T::LogonName, 20, true},
        {"DisplayName", K::Text, &T::DisplayName, 50},
        {"PasswordHashHexa", K::Text, &T::PasswordHashHexa, 64},
        {"GroupRights", K::Reference, &T::GroupRights, 0, false, "AuthGroup"},
        {"Data", K::Blob, &T::Data},
        {"MO", K::Reference, &T::MO, 0, false, "MO"},
        {"Role", K::Enum, &T::Role},
        {"MOReadOnly", K::Integer, &T::MOReadOnly},
        {"DateB", K::DateTime, &T::DateB},
        {"DateE", K::DateTime, &T::DateE},
    };
    return f;
}

const std::vector<FieldInfo<TSQLMO>>& TSQLMO::fields() {
    using T = TSQLMO;
    static const std::vector<FieldInfo<T>> f{
        {"Name", K::Text, &T::Name},       {"FullName", K::Text, &T::FullName},
        {"Address", K::Text, &T::Address}, {"Region", K::Text, &T::Region},
        {"Login", K::Text, &T::Login},     {"TFOMSCode", K::Text, &T::TFOMSCode},
        {"DateB", K::DateTime, &T::DateB}, {"DateE", K::DateTime, &T::DateE},
    };
    return f;
}

const std::vector<FieldInfo<TSQLOptions>>& TSQLOptions::fields() {
    using T = TSQLOptions;
    static const std::vector<FieldInfo<T>> f{
        {"MO", K::Integer, &T::MO},
        {"Name", K::Text, &T::Name},
        {"Value", K::Text, &T::Value},
    };
    return f;
}

const std::vector<FieldInfo<TSQLRecs>>& TSQLRecs::fields() {
    using T = TSQLRecs;
    static const std::vector<FieldInfo<T>> f{
        {"Created", K::CreateTime, &T::Created},
        {"Modified", K::ModTime, &T::Modified},
        {"SS", K::Text, &T::SS},
        {"Polis", K::Text, &T::Polis},
        {"Fam", K::Text, &T::Fam},
        {"Im", K::Text, &T::Im},
        {"Ot", K::Text, &T::Ot},
        {"Sex", K::Text, &T::Sex},
        {"Dr", K::DateTime, &T::Dr},
        {"Region", K::Text, &T::Region},
        {"Locality", K::Text, &T::Locality},
        {"Street", K::Text, &T::Street},
        {"House", K::Text, &T::House},
        {"Flat", K::Text, &T::Flat},
        {"MO", K::Integer, &T::MO},
        {"DateMO", K::DateTime, &T::DateMO},
        {"VrachMO", K::Integer, &T::VrachMO},
        {"DSPred", K::Integer, &T::DSPred},
        {"Podtv", K::Integer, &T::Podtv},
        {"ObslRG", K::DateTime, &T::ObslRG},
        {"ObslUzi", K::DateTime, &T::ObslUzi},
        {"ObslFGDS", K::DateTime, &T::ObslFGDS},
        {"ObslKalon", K::DateTime, &T::ObslKalon},
        {"ObslFLG", K::DateTime, &T::ObslFLG},
        {"CommentMO", K::Text, &T::CommentMO},
        {"DateKOD", K::DateTime, &T::DateKOD},
        {"VrachKOD", K::Integer, &T::VrachKOD},
        {"DSOkon", K::Integer, &T::DSOkon},
        {"Naprav", K::Integer, &T::Naprav},
        {"Stad", K::Text, &T::Stad},
        {"CommentKOD", K::Text, &T::CommentKOD},
        {"MOCreator", K::Integer, &T::MOCreator},
        {"DateKODOkon", K::DateTime, &T::DateKODOkon},
        {"LechHar", K::Integer, &T::LechHar},
        {"LechMesto", K::Integer, &T::LechMesto},
        {"LechMetod", K::Integer, &T::LechMetod},
        {"Rekomend", K::Text, &T::Rekomend},
        {"DateLSLastNazn", K::DateTime, &T::DateLSLastNazn},
        {"DateLSLastVipis", K::DateTime, &T::DateLSLastVipis},
        {"Status", K::Integer, &T::Status},
    };
    return f;
}

const std::vector<FieldInfo<TSQLDiagnose>>& TSQLDiagnose::fields() {
    using T = TSQLDiagnose;
    static const std::vector<FieldInfo<T>> f{{"Code", K::Text, &T::Code}, {"Desc", K::Text, &T::Desc}};
    return f;
}

const std::vector<FieldInfo<TSQLVrach>>& TSQLVrach::fields() {
    using T = TSQLVrach;
    static const std::vector<FieldInfo<T>> f{
        {"MO", K::Integer, &T::MO}, {"Fam", K::Text, &T::Fam},   {"Im", K::Text, &T::Im},
        {"Ot", K::Text, &T::Ot},    {"Spec", K::Text, &T::Spec},
    };
    return f;
}

const std::vector<FieldInfo<TSQLPodtv>>& TSQLPodtv::fields() {
    using T = TSQLPodtv;
    static const std::vector<FieldInfo<T>> f{{"Name", K::Text, &T::Name}};
    return f;
}

const std::vector<FieldInfo<TSQLNaprav>>& TSQLNaprav::fields() {
    using T = TSQLNaprav;
    static const std::vector<FieldInfo<T>> f{{"Name", K::Text, &T::Name}};
    return f;
}

const std::vector<FieldInfo<TSQLLS>>& TSQLLS::fields() {
    using T = TSQLLS;
    static const std::vector<FieldInfo<T>> f{
        {"Name", K::Text, &T::Name},
        {"Form", K::Text, &T::Form},
        {"DateB", K::DateTime, &T::DateB},
        {"DateE", K::DateTime, &T::DateE},
    };
    return f;
}

const std::vector<FieldInfo<TSQLLSDoz>>& TSQLLSDoz::fields() {
    using T = TSQLLSDoz;
    static const std::vector<FieldInfo<T>> f{{"Form", K::Text, &T::Form}, {"Doz", K::Text, &T::Doz}};
    return f;
}

const std::vector<FieldInfo<TSQLRecsLS>>& TSQLRecsLS::fields() {
    using T = TSQLRecsLS;
    static const std::vector<FieldInfo<T>> f{
        {"Source", K::Reference, &T::Source, 0, false, "Recs"},
        {"Dest", K::Reference, &T::Dest, 0, false, "LS"},
        {"DateNazn", K::DateTime, &T::DateNazn},
        {"DateOkon", K::DateTime, &T::DateOkon},
        {"Count", K::Integer, &T::Count},
        {"Doz", K::Text, &T::Doz},
        {"DateVipis", K::DateTime, &T::DateVipis},
        {"Comment", K::Text, &T::Comment},
    };
    return f;
}

const std::vector<TableDesc>& ModelTables() {
    static const std::vector<TableDesc> tables = [] {
        std::vector<TableDesc> t;
        ForEachRecordClass([&]<class T>() { t.push_back(DescribeTable<T>()); });
        return t;
    }();
    return tables;
}

int ModelTableIndex(QStringView tableName) {
    const auto& t = ModelTables();
    for (size_t i = 0; i < t.size(); ++i)
        if (tableName.compare(t[i].name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

const TableDesc* ModelTable(QStringView tableName) {
    const int i = ModelTableIndex(tableName);
    return i < 0 ? nullptr : &ModelTables()[size_t(i)];
}
