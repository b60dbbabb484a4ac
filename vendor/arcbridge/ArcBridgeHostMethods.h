// Copyright 2026 The ZiveraOS Authors
// Every ArcBridgeHost method, in the order of its virtual slots (and of its
// ordinals): X(Name, instance interface, relay rule) stands for
// On<Name>InstanceReady(InterfacePtr<instance interface>). The rule says how
// a forwarder treats a repeat from one process: Once drops it, Every relays
// it again, Cdm is Once but also waits for a browser at v71 or later.

#ifndef VENDOR_ARCBRIDGE_ARCBRIDGEHOSTMETHODS_H_
#define VENDOR_ARCBRIDGE_ARCBRIDGEHOSTMETHODS_H_

#include "arc/mojom/bridge.mojom.h"

// Each row feeds two expansions: the forwarder header declares one override per row, and the
// forwarder source defines Once rows through a macro, while Every and Cdm rows expand to nothing
// there and are written by hand. The rule column is pasted onto ARC_FORWARD_, so it must be
// exactly Once, Every or Cdm. Types are fully qualified because the list also expands inside
// namespace arc. A new Once row needs nothing else; an Every or Cdm row also needs a hand-written
// definition.
#define ARC_BRIDGE_HOST_METHODS(X) \
  X(AccessibilityHelper, ::ax::android::mojom::AccessibilityHelperInstance, Once) \
  X(AdbdMonitor, ::arc::mojom::AdbdMonitorInstance, Once) \
  X(App, ::arc::mojom::AppInstance, Once) \
  X(AppPermissions, ::arc::mojom::AppPermissionsInstance, Once) \
  X(Appfuse, ::arc::mojom::AppfuseInstance, Once) \
  X(ArcShellExecution, ::arc::mojom::ArcShellExecutionInstance, Once) \
  X(ArcWifi, ::arc::mojom::ArcWifiInstance, Once) \
  X(Audio, ::arc::mojom::AudioInstance, Once) \
  X(Auth, ::arc::mojom::AuthInstance, Once) \
  X(BackupSettings, ::arc::mojom::BackupSettingsInstance, Once) \
  X(Bluetooth, ::arc::mojom::BluetoothInstance, Once) \
  X(BootPhaseMonitor, ::arc::mojom::BootPhaseMonitorInstance, Once) \
  X(Camera, ::arc::mojom::CameraInstance, Once) \
  X(Cdm, ::arc::mojom::CdmInstance, Cdm) \
  X(ChromeFeatureFlags, ::arc::mojom::ChromeFeatureFlagsInstance, Once) \
  X(CompatibilityMode, ::arc::mojom::CompatibilityModeInstance, Once) \
  X(CrashCollector, ::arc::mojom::CrashCollectorInstance, Once) \
  X(OnDeviceSafety, ::arc::mojom::OnDeviceSafetyInstance, Once) \
  X(DigitalGoods, ::arc::mojom::DigitalGoodsInstance, Once) \
  X(DiskSpace, ::arc::mojom::DiskSpaceInstance, Once) \
  X(EnterpriseReporting, ::arc::mojom::EnterpriseReportingInstance, Once) \
  X(ErrorNotification, ::arc::mojom::ErrorNotificationInstance, Once) \
  X(FileSystem, ::arc::mojom::FileSystemInstance, Once) \
  X(IioSensor, ::arc::mojom::IioSensorInstance, Once) \
  X(Ime, ::arc::mojom::ImeInstance, Every) \
  X(InputMethodManager, ::arc::mojom::InputMethodManagerInstance, Once) \
  X(IntentHelper, ::arc::mojom::IntentHelperInstance, Once) \
  X(Keymaster, ::arc::mojom::KeymasterInstance, Once) \
  X(KeyMint, ::arc::mojom::keymint::KeyMintInstance, Once) \
  X(Kiosk, ::arc::mojom::KioskInstance, Once) \
  X(MediaSession, ::arc::mojom::MediaSessionInstance, Once) \
  X(Memory, ::arc::mojom::MemoryInstance, Once) \
  X(Metrics, ::arc::mojom::MetricsInstance, Once) \
  X(Midis, ::arc::mojom::MidisInstance, Once) \
  X(NearbyShare, ::arc::mojom::NearbyShareInstance, Once) \
  X(Net, ::arc::mojom::NetInstance, Once) \
  X(Notifications, ::arc::mojom::NotificationsInstance, Once) \
  X(ObbMounter, ::arc::mojom::ObbMounterInstance, Once) \
  X(OemCrypto, ::arc::mojom::OemCryptoInstance, Once) \
  X(PaymentApp, ::chromeos::payments::mojom::PaymentAppInstance, Once) \
  X(Pip, ::arc::mojom::PipInstance, Once) \
  X(Policy, ::arc::mojom::PolicyInstance, Once) \
  X(Power, ::arc::mojom::PowerInstance, Once) \
  X(PrintSpooler, ::arc::mojom::PrintSpoolerInstance, Once) \
  X(PrivacyItems, ::arc::mojom::PrivacyItemsInstance, Once) \
  X(Process, ::arc::mojom::ProcessInstance, Once) \
  X(ScreenCapture, ::arc::mojom::ScreenCaptureInstance, Once) \
  X(Sharesheet, ::arc::mojom::SharesheetInstance, Once) \
  X(SystemState, ::arc::mojom::SystemStateInstance, Once) \
  X(SystemUi, ::arc::mojom::SystemUiInstance, Once) \
  X(Timer, ::arc::mojom::TimerInstance, Once) \
  X(Tracing, ::arc::mojom::TracingInstance, Once) \
  X(Tts, ::arc::mojom::TtsInstance, Once) \
  X(UsbHost, ::arc::mojom::UsbHostInstance, Once) \
  X(Video, ::arc::mojom::VideoInstance, Once) \
  X(VolumeMounter, ::arc::mojom::VolumeMounterInstance, Once) \
  X(WakeLock, ::arc::mojom::WakeLockInstance, Once) \
  X(Wallpaper, ::arc::mojom::WallpaperInstance, Once) \
  X(WebApk, ::arc::mojom::WebApkInstance, Once)

namespace arc {

// ArcBridgeHost's revision this system is built against.
inline constexpr uint32_t kArcBridgeHostVersion = 71;

}  // namespace arc

#endif  // VENDOR_ARCBRIDGE_ARCBRIDGEHOSTMETHODS_H_
