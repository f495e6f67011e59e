<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>Hints</name>
    <message>
        <source>проверьте питание устройства, кабель, скорость (сейчас %1 бод) и что устройство в режиме загрузки</source>
        <translation>check the device&apos;s power, the cable, the baud rate (%1 baud now) and that the device is in boot mode</translation>
    </message>
    <message>
        <source>имя с «/» — это путь от рабочей папки (%1); порт из /dev указывают одним именем: ttyUSB0 — это /dev/ttyUSB0</source>
        <translation>a name with a &quot;/&quot; is a path from the working folder (%1); a port in /dev is given by its bare name: ttyUSB0 means /dev/ttyUSB0</translation>
    </message>
    <message>
        <source>пользователь уже в группе %1, но этот сеанс начат раньше: войдите в систему заново</source>
        <translation>the user is in the group %1 already, but this session began before that: log in again</translation>
    </message>
    <message>
        <source>устройство %1 принадлежит группе %2: добавьте пользователя в неё (sudo usermod -aG %2 $USER) и войдите в систему заново</source>
        <translation>the device %1 belongs to the group %2: add the user to it (sudo usermod -aG %2 $USER) and log in again</translation>
    </message>
    <message>
        <source>попросите администратора дать доступ к %1</source>
        <translation>ask the administrator for access to %1</translation>
    </message>
    <message>
        <source>порт держит процесс %1 (%2): закройте эту программу и повторите</source>
        <translation>the port is held by process %1 (%2): close that program and try again</translation>
    </message>
    <message>
        <source>порт держит процесс %1: закройте эту программу и повторите</source>
        <translation>the port is held by process %1: close that program and try again</translation>
    </message>
    <message>
        <source>закройте другую программу, которая открыла порт (терминал, ModemManager), и повторите</source>
        <translation>close the other program that has the port open (a terminal, ModemManager) and try again</translation>
    </message>
    <message>
        <source>Подсказка: %1</source>
        <translation>Hint: %1</translation>
    </message>
</context>
</TS>
