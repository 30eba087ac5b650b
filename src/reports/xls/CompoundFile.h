#pragma once
// The OLE compound file around a workbook, read and written through libgsf. Only this file and
// its .cpp know about GObject; the rest of the engine sees a tree of named byte blobs.
#include <QByteArray>
#include <QString>
#include <vector>

#include "model/Result.h"

namespace xls {

struct CfbNode {
    QString name;
    bool storage = false;
    QByteArray data;               // streams only
    std::vector<CfbNode> children; // storages only, in the container's order
};

struct CfbTree {
    QByteArray rootClassId; // 16 bytes, kept so Excel still recognises the file
    std::vector<CfbNode> children;

    CfbNode* find(const QString& name);
};

Result<CfbTree> ReadCompoundFile(const QString& path);
// Writes beside the target and renames over it, so a failed save never leaves half a file.
Result<void> WriteCompoundFile(const QString& path, const CfbTree& tree);

} // namespace xls
