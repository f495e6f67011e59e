<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>TfrmMain</name>
    <message>
        <source>Идёт загрузка прошивки. Прервать её и закрыть окно?</source>
        <translation>The firmware is being uploaded. Abort the upload and close the window?</translation>
    </message>
    <message>
        <source>Прервать</source>
        <translation>Abort</translation>
    </message>
    <message>
        <source>Продолжить</source>
        <translation>Continue</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>ZARN Firmware Uploader: записывает прошивку в устройства ZARN через их загрузчик по последовательной линии.</source>
        <translation>ZARN Firmware Uploader: writes firmware into ZARN devices through their boot loader over a serial line.</translation>
    </message>
    <message>
        <source>Выводит сведения о версии.</source>
        <translation>Displays version information.</translation>
    </message>
    <message>
        <source>Язык программы: ru (по умолчанию) или en. Без этого параметра язык берётся из ZARN_LANG, затем из ключа Language раздела [Window] в ZarnFirm.ini.</source>
        <translation>The program&apos;s language: ru (the default) or en. Without this option the language is taken from ZARN_LANG, then from the key Language of the section [Window] in ZarnFirm.ini.</translation>
    </message>
    <message>
        <source>Добавляет PATH в список портов (порт, которого система не перечисляет, например псевдотерминал). Можно указать несколько раз.</source>
        <translation>Adds PATH to the port list (a port the system does not enumerate, such as a pseudo-terminal). May be given several times.</translation>
    </message>
    <message>
        <source>Начинает загрузку, как только окно открыто, как нажатие Upload: с портом и скоростью, запомненными в ZarnFirm.ini, и с FILE или файлом прошивки, запомненным там же.</source>
        <translation>Starts the upload as soon as the window is up, as a click on Upload would: with the port and baud rate remembered in ZarnFirm.ini, and FILE or the firmware file remembered there.</translation>
    </message>
    <message>
        <source>Образ прошивки (*.bin), который открывается при запуске, как если бы он был выбран кнопкой &quot;...&quot;; он заменяет файл, запомненный в ZarnFirm.ini.</source>
        <translation>Firmware image (*.bin) to open with, as if chosen with &quot;...&quot;; it replaces the file remembered in ZarnFirm.ini.</translation>
    </message>
    <message>
        <source>лишний аргумент «%1»: можно открыть только один файл прошивки</source>
        <translation>extra argument &quot;%1&quot;: only one firmware file can be opened</translation>
    </message>
    <message>
        <source>не заданы ни DISPLAY, ни WAYLAND_DISPLAY</source>
        <translation>neither DISPLAY nor WAYLAND_DISPLAY is set</translation>
    </message>
    <message>
        <source>платформе %1 нужна переменная DISPLAY, а она не задана</source>
        <translation>the platform %1 needs DISPLAY, which is not set</translation>
    </message>
    <message>
        <source>дисплей не найден (%1). Запустите ZarnFirm в графическом сеансе; из командной строки прошивку записывает zarnflash (zarnflash upload --help).</source>
        <translation>no display found (%1). Run ZarnFirm in a graphical session; zarnflash writes firmware from the command line (zarnflash upload --help).</translation>
    </message>
    <message>
        <source>Недостаточно памяти</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>Внутренняя ошибка: %1</source>
        <translation>Internal error: %1</translation>
    </message>
    <message>
        <source>Внутренняя ошибка неизвестного вида</source>
        <translation>Internal error of an unknown kind</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл настроек %1: это папка, а не файл</source>
        <translation>Could not read the settings file %1: it is a folder, not a file</translation>
    </message>
    <message>
        <source>файл настроек</source>
        <translation>the settings file</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл настроек %1: файл слишком велик (%2 байт, допустимо не более %3)</source>
        <translation>Could not read the settings file %1: the file is too large (%2 bytes, at most %3 allowed)</translation>
    </message>
    <message>
        <source>Не удалось записать файл настроек %1: %2</source>
        <translation>Could not write the settings file %1: %2</translation>
    </message>
    <message>
        <source>Порт %1 не найден в системе: устройство отключено или занято другим драйвером</source>
        <translation>Port %1 was not found in the system: the device is unplugged or held by another driver</translation>
    </message>
    <message>
        <source>Не выбран порт: выберите порт в списке «Port»</source>
        <translation>No port chosen: choose a port in the &quot;Port&quot; list</translation>
    </message>
    <message>
        <source>Не выбрана скорость обмена: выберите её в списке «Baudrate»</source>
        <translation>No baud rate chosen: choose one in the &quot;Baudrate&quot; list</translation>
    </message>
    <message>
        <source>на DISPLAY=%1 не отвечает X-сервер</source>
        <translation>no X server answers on DISPLAY=%1</translation>
    </message>
</context>
</TS>
