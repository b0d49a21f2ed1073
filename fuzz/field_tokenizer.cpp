// The field tokenizer on any line: no field keeps a separator, a quote or a space, and only a comma ends a field.

#include "exchange/field_tokenizer.h"
#include "fuzz_property.h"

#include <algorithm>

using namespace ruvelta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string line = fuzz::codeUnitsOf(data, size);
    const std::vector<std::u16string> fields = SeparaCampos(line);

    std::size_t kept = 0;
    for (const std::u16string& field : fields) {
        fuzz::require(field.find_first_of(u",\" ") == std::u16string::npos, "a field holds a comma, quote or space");
        kept += field.size();
    }
    const auto commas = static_cast<std::size_t>(std::count(line.begin(), line.end(), u','));
    fuzz::require(fields.size() <= commas, "more fields than commas");
    fuzz::require(kept + fields.size() <= line.size(), "the fields hold more than the line");
    return 0;
}
