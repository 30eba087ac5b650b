#include "Doctors.h"

#include "data/orm/InlineParams.h"
#include "data/orm/SQLTable.h"
#include "model/uData.h"
#include "register/uValidators.h"

QString DoctorDirectorySQL(qint64 mo) {
    if (mo > 0)
        return FormatUTF8(QStringLiteral("select ID, MO, Fam, Im, Ot, Spec from Vrach where MO = ?"
                                         " order by Fam, Im, Ot, Spec, ID"),
                          {}, {mo});
    return QStringLiteral("select v.ID, v.MO, v.Fam, v.Im, v.Ot, v.Spec, m.Name as MOName from Vrach v"
                          " left join MO m on m.ID = v.MO order by m.Name, v.Fam, v.Im, v.Ot, v.Spec, v.ID");
}

const std::vector<GridColumn>& DoctorDirectoryColumns(bool withOrganisation) {
    static const std::vector<GridColumn> own = {
        {QStringLiteral("Fam"), QStringLiteral("Фамилия")},
        {QStringLiteral("Im"), QStringLiteral("Имя")},
        {QStringLiteral("Ot"), QStringLiteral("Отчество")},
        {QStringLiteral("Spec"), QStringLiteral("Специальность")},
    };
    static const std::vector<GridColumn> all = [] {
        auto c = own;
        c.push_back({QStringLiteral("MOName"), QStringLiteral("Организация")});
        return c;
    }();
    return withOrganisation ? all : own;
}

Result<qint64> FindIdenticalDoctor(const SQLListQuery& query, qint64 mo, const DoctorFields& d,
                                   qint64 exceptId) {
    auto t =
        query(FormatUTF8(QStringLiteral("select ID from Vrach where mo = ? and fam = ? and im = ? and ot = ?"
                                        " and spec = ? and ID <> ? limit 1"),
                         {}, {mo, d.fam, d.im, d.ot, d.spec, exceptId}));
    if (!t) return t.failure();
    return (*t)->RowCount() > 0 ? (*t)->GetAsInteger(1, 0) : qint64(0);
}

Result<qint64> DoctorUseCount(const SQLListQuery& query, qint64 id) {
    auto t = query(FormatUTF8(QStringLiteral("select count(*) from Recs where VrachMO = ? or VrachKOD = ?"),
                              {}, {id, id}));
    if (!t) return t.failure();
    if ((*t)->RowCount() < 1)
        return Error{QStringLiteral("сервер не ответил, сколько записей ссылаются на врача")};
    return (*t)->GetAsInteger(1, 0);
}
