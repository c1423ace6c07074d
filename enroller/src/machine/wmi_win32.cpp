// WMI queries through COM: locator, services, one forward-only enumeration.
#include "machine/wmi.h"

#include <wbemidl.h>

#include <new>

#include "platform/scoped_handle.h"

namespace {

int32_t Fail(int32_t code, HRESULT hr) {
    return wmi_detail::ReportFailure(code, static_cast<uint32_t>(hr));
}

template <typename T>
struct ComTraits {
    using Handle = T*;
    static Handle Invalid() { return nullptr; }
    static bool IsValid(Handle p) { return p != nullptr; }
    static void Close(Handle p) { p->Release(); }
};
template <typename T>
using ComPtr = ScopedHandle<ComTraits<T>>;

struct BstrTraits {
    using Handle = BSTR;
    static Handle Invalid() { return nullptr; }
    static bool IsValid(Handle p) { return p != nullptr; }
    static void Close(Handle p) { SysFreeString(p); }
};
using ScopedBstr = ScopedHandle<BstrTraits>;

// A BSTR of an ANSI text; exhausted memory leaves as the standard allocation failure.
ScopedBstr AnsiToBstr(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    ScopedBstr b(SysAllocStringLen(nullptr, static_cast<UINT>(length)));
    if (!b.IsValid()) throw std::bad_alloc();
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), b.Get(), length);
    return b;
}

// Appends a copy of the value; a value that cannot be copied goes in empty, unless memory ran out.
void AppendCopy(VARIANT& value, std::vector<WmiValue>& results) {
    VARIANT empty;
    VariantInit(&empty);
    results.push_back(empty);
    const HRESULT hr = VariantCopy(&results.back(), &value);
    if (hr == E_OUTOFMEMORY) {
        results.pop_back();
        throw std::bad_alloc();
    }
    if (FAILED(hr)) VariantInit(&results.back());
}

}  // namespace

int32_t WmiQuery(const std::string& nameSpace, const std::string& className,
                 const char* const* propertyNames, int32_t propertyCount,
                 std::vector<WmiValue>& results) {
    ComPtr<IWbemLocator> locator;
    HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWbemLocator, reinterpret_cast<void**>(locator.Receive()));
    if (FAILED(hr)) return Fail(1, hr);

    ComPtr<IWbemServices> services;
    {
        ScopedBstr resource = AnsiToBstr(nameSpace);
        hr = locator.Get()->ConnectServer(resource.Get(), nullptr, nullptr, nullptr, 0, nullptr,
                                          nullptr, services.Receive());
    }
    if (FAILED(hr)) return Fail(2, hr);

    hr = CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                           RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    if (FAILED(hr)) return Fail(3, hr);

    std::string query;
    if (!wmi_detail::FormatQuery(className, query)) return Fail(4, WBEM_E_INVALID_QUERY);
    ComPtr<IEnumWbemClassObject> enumerator;
    {
        ScopedBstr language = AnsiToBstr("WQL");
        ScopedBstr text = AnsiToBstr(query);
        hr = services.Get()->ExecQuery(language.Get(), text.Get(),
                                       WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                       nullptr, enumerator.Receive());
    }
    if (FAILED(hr)) return Fail(4, hr);

    for (;;) {
        ComPtr<IWbemClassObject> object;
        ULONG returned = 0;
        enumerator.Get()->Next(WBEM_INFINITE, 1, object.Receive(), &returned);
        if (returned == 0) break;
        for (int32_t p = 0; p < propertyCount; ++p) {
            ScopedBstr name = AnsiToBstr(propertyNames[p]);
            VARIANT value;
            VariantInit(&value);
            object.Get()->Get(name.Get(), 0, &value, nullptr, nullptr);
            try {
                AppendCopy(value, results);
            } catch (...) {
                VariantClear(&value);
                throw;
            }
            VariantClear(&value);
        }
    }
    return 0;
}

void ClearWmiValues(std::vector<WmiValue>& values) {
    for (VARIANT& v : values) VariantClear(&v);
    values.clear();
}

bool WmiValueToAnsi(const WmiValue& value, std::string& text) {
    if (value.vt == VT_NULL) return false;
    VARIANT converted;
    VariantInit(&converted);
    const VARIANT* source = &value;
    if (value.vt != VT_BSTR) {
        if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_BSTR)))
            return false;
        source = &converted;
    }
    const BSTR wide = source->bstrVal;
    const int wideLength = wide ? static_cast<int>(SysStringLen(wide)) : 0;
    std::string ansi;
    if (wideLength > 0) {
        const int size =
            WideCharToMultiByte(CP_ACP, 0, wide, wideLength, nullptr, 0, nullptr, nullptr);
        ansi.resize(size > 0 ? static_cast<size_t>(size) : 0);
        if (size > 0)
            WideCharToMultiByte(CP_ACP, 0, wide, wideLength, &ansi[0], size, nullptr, nullptr);
    }
    VariantClear(&converted);
    // A BSTR may hold a zero inside; the text, like any C string of it, ends there.
    text = ansi.substr(0, ansi.find('\0'));
    return true;
}
