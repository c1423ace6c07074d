// WMI queries through COM: locator, services, one forward-only enumeration.
#include "machine/wmi_win32.h"

#include <wbemidl.h>

#include <new>

#include "machine/wmi.h"
#include "platform/scoped_handle.h"

namespace {

// Runs a WMI query through COM and turns the values it yields into ANSI text. WmiQuery passes a
// ComQueryCalls to wmi_detail::RunQuery, which drives the steps; their order matters, as each uses
// an interface pointer stored by an earlier one. The values are copied into the caller's list, and
// since a VARIANT has no destructor, ClearWmiValues must free them before the list goes away.
template <typename T>
using ComPtr = ScopedPointer<T*, &T::Release>;
using ScopedBstr = ScopedPointer<BSTR, &SysFreeString>;

// A BSTR of an ANSI text; exhausted memory leaves as the standard allocation failure.
ScopedBstr AnsiToBstr(const std::string& text) {
    // The explicit source length keeps the terminator out of the count: "ROOT\CIMV2" gives 10.
    // SysAllocStringLen adds the terminator itself.
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    ScopedBstr b(SysAllocStringLen(nullptr, static_cast<UINT>(length)));
    if (!b.IsValid()) throw std::bad_alloc();
    // The conversion rejects a zero length, so an empty text stays the empty BSTR just allocated.
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), b.Get(), length);
    return b;
}

// Appends a copy of the value; a value that cannot be copied goes in empty, unless memory ran out.
void AppendCopy(VARIANT& value, std::vector<WmiValue>& results) {
    VARIANT empty;
    VariantInit(&empty);
    // The slot is added first because growing the list may throw; at that point no copy exists
    // that could leak.
    results.push_back(empty);
    const HRESULT hr = VariantCopy(&results.back(), &value);
    if (hr == E_OUTOFMEMORY) {
        results.pop_back();
        throw std::bad_alloc();
    }
    // The entry stays, so positions hold: with two property names, the second object's values
    // start at index 2.
    if (FAILED(hr)) VariantInit(&results.back());
}

// The query's COM calls, each interface held until the query ends (the current object until the
// next is fetched).
class ComQueryCalls : public wmi_detail::QueryCalls {
  public:
    explicit ComQueryCalls(std::vector<WmiValue>& results) : results_(results) {}

    int32_t CreateLocator() override {
        return CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator_.Receive()));
    }
    int32_t ConnectServer(const std::string& nameSpace) override {
        ScopedBstr resource = AnsiToBstr(nameSpace);
        // Null user and password connect as the current user.
        return locator_.Get()->ConnectServer(resource.Get(), nullptr, nullptr, nullptr, 0, nullptr,
                                             nullptr, services_.Receive());
    }
    int32_t SetProxyBlanket() override {
        // Lets WMI act under the caller's identity. The setting belongs to this proxy, so it must
        // come after connecting and before the query.
        return CoSetProxyBlanket(services_.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                 RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                 EOAC_NONE);
    }
    int32_t ExecQuery(const std::string& queryText) override {
        ScopedBstr language = AnsiToBstr("WQL");
        ScopedBstr text = AnsiToBstr(queryText);
        // Returning immediately means success here does not wait for the objects; NextObject does
        // the waiting. Forward-only lets WMI drop objects already passed.
        return services_.Get()->ExecQuery(language.Get(), text.Get(),
                                          WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                          nullptr, enumerator_.Receive());
    }
    bool NextObject() override {
        ULONG returned = 0;
        // Blocks until an object or the end arrives. One object is asked for, so the count is 0 or
        // 1, and it alone decides the result.
        enumerator_.Get()->Next(WBEM_INFINITE, 1, object_.Receive(), &returned);
        return returned != 0;
    }
    void AppendProperty(const char* name) override {
        ScopedBstr bstrName = AnsiToBstr(name);
        VARIANT value;
        // Makes the value VT_EMPTY, which is what gets appended when Get fails and leaves it
        // alone.
        VariantInit(&value);
        object_.Get()->Get(bstrName.Get(), 0, &value, nullptr, nullptr);
        try {
            AppendCopy(value, results_);
        } catch (...) {
            // Nothing else frees the local value if appending throws.
            VariantClear(&value);
            throw;
        }
        VariantClear(&value);
    }

  private:
    std::vector<WmiValue>& results_;
    // Declared in the order of making: released in reverse.
    ComPtr<IWbemLocator> locator_;
    ComPtr<IWbemServices> services_;
    ComPtr<IEnumWbemClassObject> enumerator_;
    ComPtr<IWbemClassObject> object_;
};

}  // namespace

int32_t WmiQuery(const std::string& nameSpace, const std::string& className,
                 const char* const* propertyNames, int32_t propertyCount,
                 std::vector<WmiValue>& results) {
    ComQueryCalls calls(results);
    return wmi_detail::RunQuery(calls, nameSpace, className, propertyNames, propertyCount);
}

void ClearWmiValues(std::vector<WmiValue>& values) {
    // Must precede clear(), which drops the structures without freeing the strings or interfaces
    // they hold.
    for (VARIANT& v : values) VariantClear(&v);
    values.clear();
}

bool WmiValueToAnsi(const WmiValue& value, std::string& text) {
    if (value.vt == VT_NULL) return false;
    VARIANT converted;
    VariantInit(&converted);
    const VARIANT* source = &value;
    if (value.vt != VT_BSTR) {
        // The cast only satisfies the signature: the result goes to a separate VARIANT, so the
        // caller's value keeps its type. An integer 42 becomes "42", an empty value an empty text.
        if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_BSTR)))
            return false;
        source = &converted;
    }
    const BSTR wide = source->bstrVal;
    // A null BSTR means an empty string. SysStringLen counts past embedded zeros.
    const int wideLength = wide ? static_cast<int>(SysStringLen(wide)) : 0;
    std::string ansi;
    if (wideLength > 0) {
        // Asks for the size first, since one wide character may need several bytes in a multi-byte
        // code page.
        const int size =
            WideCharToMultiByte(CP_ACP, 0, wide, wideLength, nullptr, 0, nullptr, nullptr);
        ansi.resize(size > 0 ? static_cast<size_t>(size) : 0);
        if (size > 0)
            WideCharToMultiByte(CP_ACP, 0, wide, wideLength, &ansi[0], size, nullptr, nullptr);
    }
    // Comes after the last use of `wide`, which may point into `converted`. For a value that was
    // already text, `converted` is still empty and this does nothing.
    VariantClear(&converted);
    // A BSTR may hold a zero inside; the text, like any C string of it, ends there.
    text = ansi.substr(0, ansi.find('\0'));
    return true;
}
