// The Chinese texts of the console dialogue, stored in code page 936 (StoredTextToAnsi in
// platform/encoding.h hands them out).
#pragma once

// clang-format off
// "\n"
inline constexpr char kFirstOutput[] = "\n";
// 72 asterisks
inline constexpr char kBannerEdge[] = "************************************************************************\n";
// asterisk, 70 spaces, asterisk
inline constexpr char kBannerBlank[] = "*                                                                      *\n";
// "*                         Kelo-云中心绑定程序                          *\n"
inline constexpr char kBannerTitle[] = "*                         Kelo-\xD4\xC6\xD6\xD0\xD0\xC4\xB0\xF3\xB6\xA8\xB3\xCC\xD0\xF2                          *\n";
// 72 asterisks, then a blank line
inline constexpr char kBannerEnd[] = "************************************************************************\n\n";
// "此程序帮助您将此服务器绑定到您的Kelo账号上。\n\n"
inline constexpr char kIntroduction[] = "\xB4\xCB\xB3\xCC\xD0\xF2\xB0\xEF\xD6\xFA\xC4\xFA\xBD\xAB\xB4\xCB\xB7\xFE\xCE\xF1\xC6\xF7\xB0\xF3\xB6\xA8\xB5\xBD\xC4\xFA\xB5\xC4Kelo\xD5\xCB\xBA\xC5\xC9\xCF\xA1\xA3\n\n";
// "请输入您的Kelo账号："
inline constexpr char kAccountPrompt[] = "\xC7\xEB\xCA\xE4\xC8\xEB\xC4\xFA\xB5\xC4Kelo\xD5\xCB\xBA\xC5\xA3\xBA";
// "请输入您的密码："
inline constexpr char kPasswordPrompt[] = "\xC7\xEB\xCA\xE4\xC8\xEB\xC4\xFA\xB5\xC4\xC3\xDC\xC2\xEB\xA3\xBA";
// "用户名或密码不能为空\n"
inline constexpr char kEmptyValue[] = "\xD3\xC3\xBB\xA7\xC3\xFB\xBB\xF2\xC3\xDC\xC2\xEB\xB2\xBB\xC4\xDC\xCE\xAA\xBF\xD5\n";
// "正在执行绑定，请稍后...\n\n"
inline constexpr char kBindStarts[] = "\xD5\xFD\xD4\xDA\xD6\xB4\xD0\xD0\xB0\xF3\xB6\xA8\xA3\xAC\xC7\xEB\xC9\xD4\xBA\xF3...\n\n";
// "成功绑定此服务器！\n"
inline constexpr char kBindSucceeded[] = "\xB3\xC9\xB9\xA6\xB0\xF3\xB6\xA8\xB4\xCB\xB7\xFE\xCE\xF1\xC6\xF7\xA3\xA1\n";
// "绑定失败：", followed by the error message and the bracketed error code
inline constexpr char kBindFailedPrefix[] = "\xB0\xF3\xB6\xA8\xCA\xA7\xB0\xDC\xA3\xBA";
// clang-format on
