// Export and import of a 10,000-snippet library in every format the library reads or writes.
// Run by hand from a Release build: build/rel/bench/formats_bench
#include "library/formats/LibraryCSV.h"
#include "library/formats/LibraryJSON.h"
#include "library/formats/PropertyListImport.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdlib>

using namespace quillmark;

namespace {

constexpr int kSnippets = 10'000;
constexpr int kGroups = 20;

struct Library {
    std::vector<Snippet> snippets;
    std::vector<SnippetGroup> groups;
};

QString contentFor(int i) {
    return QStringLiteral("Hello %1,\nthanks for your \"note\" of today, which I read with care.\n"
                          "Kind regards, the team (ticket #%2)")
        .arg(i)
        .arg(i * 7);
}

const Library& library() {
    static const Library lib = [] {
        Library l;
        for (int g = 0; g < kGroups; ++g) {
            SnippetGroup group;
            group.id = QUuid::createUuid();
            group.name = QStringLiteral("Group %1").arg(g);
            group.sortOrder = g;
            l.groups.push_back(group);
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < kSnippets; ++i) {
            Snippet s;
            s.id = QUuid::createUuid();
            s.title = QStringLiteral("Snippet %1").arg(i);
            s.abbreviation = QStringLiteral(";s%1").arg(i);
            s.content = contentFor(i);
            s.fillInFieldsData = QByteArray("[]");
            s.groupId = l.groups[i % kGroups].id;
            s.createdAt = now;
            s.updatedAt = now;
            if (i % 10 == 0) {
                s.contentType = ContentType::richText;
                s.richContent = QByteArray(2048, char(i));
            } else if (i % 10 == 1) {
                s.contentType = ContentType::script;
                s.scriptType = ScriptType::shell;
            }
            l.snippets.push_back(std::move(s));
        }
        return l;
    }();
    return lib;
}

QByteArray propertyListXml() {
    QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                     "<key>SMSnippetGroups</key><array>";
    const int perGroup = kSnippets / kGroups;
    for (int g = 0; g < kGroups; ++g) {
        xml += "<dict><key>name</key><string>Group " + QByteArray::number(g) + "</string><key>snippets</key><array>";
        for (int j = 0; j < perGroup; ++j) {
            const int i = g * perGroup + j;
            xml += "<dict><key>label</key><string>Snippet " + QByteArray::number(i) +
                   "</string><key>abbreviation</key><string>;s" + QByteArray::number(i) +
                   "</string><key>plainText</key><string>" +
                   contentFor(i).toHtmlEscaped().toUtf8() + "</string><key>snippetType</key><integer>" +
                   QByteArray::number(i % 10 == 0 ? 3 : 0) + "</integer>";
            if (i % 10 == 1)
                xml += "<key>isShellScript</key><true/>";
            xml += "</dict>";
        }
        xml += "</array></dict>";
    }
    return xml + "</array></dict></plist>";
}

QByteArray propertyListBinary(const QByteArray& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    QByteArray out(bin, qsizetype(length));
    std::free(bin);
    plist_free(root);
    return out;
}

void BM_ExportJSON(benchmark::State& state) {
    const Library& l = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(exportLibraryJSON(l.snippets, l.groups));
}

void BM_ImportJSON(benchmark::State& state) {
    const Library& l = library();
    const QByteArray bytes = exportLibraryJSON(l.snippets, l.groups);
    state.counters["bytes"] = double(bytes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(importLibraryJSON(bytes));
}

void BM_ExportCSV(benchmark::State& state) {
    const Library& l = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(exportLibraryCSV(l.snippets, l.groups));
}

void BM_ImportCSV(benchmark::State& state) {
    const Library& l = library();
    const QByteArray bytes = exportLibraryCSV(l.snippets, l.groups);
    state.counters["bytes"] = double(bytes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(importLibraryCSV(bytes, QStringLiteral("Bench")));
}

void BM_ImportPropertyListXML(benchmark::State& state) {
    const QByteArray bytes = propertyListXml();
    state.counters["bytes"] = double(bytes.size());
    for (auto _ : state) {
        const ImportResult r = importPropertyListLibrary(bytes);
        if (r.snippets.size() != size_t(kSnippets))
            state.SkipWithError("property list not read");
        benchmark::DoNotOptimize(r);
    }
}

void BM_ImportPropertyListBinary(benchmark::State& state) {
    const QByteArray bytes = propertyListBinary(propertyListXml());
    state.counters["bytes"] = double(bytes.size());
    for (auto _ : state) {
        const ImportResult r = importPropertyListLibrary(bytes);
        if (r.snippets.size() != size_t(kSnippets))
            state.SkipWithError("property list not read");
        benchmark::DoNotOptimize(r);
    }
}

} // namespace

BENCHMARK(BM_ExportJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPropertyListXML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportPropertyListBinary)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
