/*
 * Maps each release error to a fixed Chinese and English text, which nimbarReleaseErrorText picks
 * by language and the exception's what() gives in English.
 */
#include "update/release_error.h"

namespace nimbar {

namespace {
// Both pointers refer to string literals, so they stay valid after the struct is gone; what()
// depends on that.
struct Texts {
  const char* chinese;
  const char* english;
};

Texts textsOf(NimbarReleaseError error) {
  // There is no default case, so a compiler that checks enum switches can report a new error that
  // has no text yet.
  switch (error) {
    case NimbarReleaseError::unavailable:
      return {"暂时无法获取 Nimbar 正式版，请稍后重试。",
              "The Nimbar release is unavailable. Please try again later."};
    case NimbarReleaseError::incompatible:
      return {"没有适配当前这台电脑和 Fenwa 连接协议的 Nimbar 正式版。",
              "No Nimbar release is compatible with this computer and the Fenwa connection "
              "protocol."};
    case NimbarReleaseError::checksum:
      return {"Nimbar 安装包不完整或校验失败，请重新下载。",
              "The Nimbar download failed its integrity check. Please download it again."};
    case NimbarReleaseError::signature:
      return {"Nimbar 安装包的开发者签名或版本无效。",
              "The Nimbar developer signature or version is invalid."};
    case NimbarReleaseError::running:
      return {"请先退出正在运行的 Nimbar，再重试更新。",
              "Quit the running Nimbar before updating it."};
    case NimbarReleaseError::nothing:
      return {"Nimbar 已是最新版本。", "Nimbar is up to date."};
    case NimbarReleaseError::install:
      return {"无法安装 Nimbar，请检查应用所在文件夹的写入权限。",
              "Nimbar could not be installed. Check that its application folder is writable."};
    case NimbarReleaseError::busy:
      return {"已有 Nimbar 安装或更新正在进行，请稍后重试。",
              "Another Nimbar installation or update is in progress. Please try again later."};
  }
  // Reached for a value outside the enumerators. The texts are empty, not null, so building a
  // std::string from them stays defined.
  return {"", ""};
}
}  // namespace

std::string nimbarReleaseErrorText(NimbarReleaseError error, bool english) {
  const Texts texts = textsOf(error);
  return english ? texts.english : texts.chinese;
}

const char* NimbarReleaseFailure::what() const noexcept { return textsOf(error_).english; }

void throwRelease(NimbarReleaseError error) { throw NimbarReleaseFailure(error); }

}  // namespace nimbar
