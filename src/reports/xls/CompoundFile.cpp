#include "CompoundFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <memory>
#include <mutex>

namespace xls {
namespace {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T> using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorHolder {
    GError* err = nullptr;
    ~GErrorHolder() {
        if (err) g_error_free(err);
    }
    QString text() const { return err ? QString::fromUtf8(err->message) : QString(); }
};

void ensureGsf() {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

Result<void> readChildren(GsfInfile* dir, std::vector<CfbNode>& out, int depth) {
    if (depth > 32) return Error{QStringLiteral("storages nested too deeply")};
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        GPtr<GsfInput> child(gsf_infile_child_by_index(dir, i));
        if (!child) return Error{QStringLiteral("unreadable entry in the compound file")};
        CfbNode node;
        node.name = QString::fromUtf8(gsf_infile_name_by_index(dir, i));
        if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
            node.storage = true;
            if (auto r = readChildren(GSF_INFILE(child.get()), node.children, depth + 1); !r) return r;
        } else {
            const gsf_off_t size = gsf_input_size(child.get());
            if (size < 0 || size > (gsf_off_t(1) << 30))
                return Error{QStringLiteral("stream %1 has an impossible size").arg(node.name)};
            node.data.resize(qsizetype(size));
            if (size > 0 &&
                !gsf_input_read(child.get(), size_t(size), reinterpret_cast<guint8*>(node.data.data())))
                return Error{QStringLiteral("stream %1 is truncated").arg(node.name)};
        }
        out.push_back(std::move(node));
    }
    return {};
}

bool writeChildren(GsfOutfile* dir, const std::vector<CfbNode>& nodes) {
    for (const CfbNode& node : nodes) {
        const QByteArray name = node.name.toUtf8();
        GPtr<GsfOutput> child(gsf_outfile_new_child(dir, name.constData(), node.storage));
        if (!child) return false;
        bool ok = node.storage ? writeChildren(GSF_OUTFILE(child.get()), node.children)
                               : gsf_output_write(child.get(), size_t(node.data.size()),
                                                  reinterpret_cast<const guint8*>(node.data.constData()));
        ok = gsf_output_close(child.get()) && ok;
        if (!ok) return false;
    }
    return true;
}

} // namespace

CfbNode* CfbTree::find(const QString& name) {
    for (CfbNode& c : children)
        if (!c.storage && c.name.compare(name, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

Result<CfbTree> ReadCompoundFile(const QString& path) {
    ensureGsf();
    const QByteArray native = QFile::encodeName(path);
    GErrorHolder e;
    GPtr<GsfInput> input(gsf_input_stdio_new(native.constData(), &e.err));
    if (!input) return Error{e.text().isEmpty() ? QStringLiteral("cannot open the file") : e.text()};
    GErrorHolder e2;
    GPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &e2.err));
    if (!ole) return Error{QStringLiteral("not an OLE compound file")};
    CfbTree tree;
    tree.rootClassId = QByteArray(16, '\0');
    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(ole.get()),
                                  reinterpret_cast<guint8*>(tree.rootClassId.data()));
    if (auto r = readChildren(ole.get(), tree.children, 0); !r) return Error{r.error()};
    return tree;
}

Result<void> WriteCompoundFile(const QString& path, const CfbTree& tree) {
    ensureGsf();
    // gsf's stdio sink already writes a temporary file and renames it on close.
    const QByteArray native = QFile::encodeName(path);
    GErrorHolder e;
    GPtr<GsfOutput> sink(gsf_output_stdio_new(native.constData(), &e.err));
    if (!sink) return Error{e.text().isEmpty() ? QStringLiteral("cannot create the file") : e.text()};
    GPtr<GsfOutfile> ole(gsf_outfile_msole_new_full(sink.get(), 512, 64));
    if (!ole) return Error{QStringLiteral("cannot create the compound file")};
    if (tree.rootClassId.size() == 16)
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.get()),
                                       reinterpret_cast<const guint8*>(tree.rootClassId.constData()));
    bool ok = writeChildren(ole.get(), tree.children);
    ok = gsf_output_close(GSF_OUTPUT(ole.get())) && ok;
    if (!gsf_output_is_closed(sink.get()))
        ok = gsf_output_close(sink.get()) && ok; // closed with the container
    if (!ok) return Error{QStringLiteral("writing failed")};
    return {};
}

} // namespace xls
