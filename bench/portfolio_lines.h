#pragma once
// What the benchmarks send: portfolio lines shaped like the real ones, and a window that keeps nothing.

#include "jobs/job_window.h"
#include "platform/text_codec.h"
#include "platform/text_file.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace ruvelta::bench {

// The window as the jobs see it, keeping nothing but counts.
class QuietWindow : public JobWindow {
public:
    std::size_t logLines = 0;
    int lastProgress = -1;
    std::u16string host;
    std::u16string key = u"CLAVE123";

    void appendLog(std::u16string_view) override { ++logLines; }
    void noteForSupport(std::u16string_view) override {}
    std::u16string datedPrefix() override { return u"15/12/2026"; }
    void setProgress(int position) override { lastProgress = position; }
    std::u16string companyKey() override { return key; }
    std::u16string storedHost() override { return host; }
};

// A complete portfolio line of 56 fields shaped like the real ones: quoted texts with accents and commas.
inline std::u16string portfolioLine(std::size_t i)
{
    const std::string n = std::to_string(i);
    const std::string route = "R" + std::to_string(i / 100);
    const std::string fields[] = {
        route,
        "\"Ruta Norte\"",
        "K" + n,
        "3",
        "12",
        "2026",
        "S",
        "1" + n,
        "14/12/2026",
        "SEMANAL",
        "16",
        "0",
        "8000.00",
        "500.00",
        "6500.00",
        "0.00",
        "0.00",
        "8000.00",
        "0.00",
        "9" + n,
        "CB" + n,
        "13/12/2026",
        "2" + n,
        "\"José Ángel Martínez\"",
        "\"Calle 5 de Mayo 77, int. 3\"",
        "\"Del Valle\"",
        "\"Guadalajara\"",
        "\"Jalisco\"",
        "44100",
        "3312345678",
        "3338765432",
        "\"cliente" + n + "@correo.mx\"",
        "\"Lunes\"",
        "3" + n,
        "\"Aval María José Pérez Núñez\"",
        "\"Av. Juárez 10\"",
        "\"Centro\"",
        "\"Guadalajara\"",
        "\"Jalisco\"",
        "44100",
        "3311111111",
        "3332222222",
        "\"aval@correo.mx\"",
        "4" + n,
        "\"Segundo Aval\"",
        "\"Calle 2\"",
        "\"Centro\"",
        "\"Zapopan\"",
        "\"Jalisco\"",
        "45000",
        "3313333333",
        "3334444444",
        "\"aval2@correo.mx\"",
        "20.6736",
        "-103.3440",
        "1",
    };
    std::string line;
    for (const std::string& field : fields)
        line += field + ",";
    return fromUtf8(line);
}

inline Lines portfolioLines(std::size_t count)
{
    Lines lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(portfolioLine(i));
    return lines;
}

// Writes a portfolio file as Kredanto does (ANSI, CR LF), line by line, never holding more than one line in memory.
inline void writePortfolioFile(const std::filesystem::path& path, std::size_t lineCount)
{
    std::ofstream file(path, std::ios::binary);
    for (std::size_t i = 0; i < lineCount; ++i)
        file << toAnsi(portfolioLine(i)) << "\r\n";
}

}  // namespace ruvelta::bench
