<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>Sim</name>
    <message>
        <source>не указан номер запроса</source>
        <translation>missing request number</translation>
    </message>
    <message>
        <source>неверный номер запроса «%1»</source>
        <translation>bad request number &apos;%1&apos;</translation>
    </message>
    <message>
        <source>неверный диапазон номеров запросов «%1» (счёт с 1)</source>
        <translation>bad request number range &apos;%1&apos; (counted from 1)</translation>
    </message>
    <message>
        <source>не указан номер повторения</source>
        <translation>missing occurrence</translation>
    </message>
    <message>
        <source>неверный номер повторения «%1»</source>
        <translation>bad occurrence &apos;%1&apos;</translation>
    </message>
    <message>
        <source>неверный диапазон повторений «%1» (счёт с 1)</source>
        <translation>bad occurrence range &apos;%1&apos; (counted from 1)</translation>
    </message>
    <message>
        <source>не указан код команды</source>
        <translation>missing command code</translation>
    </message>
    <message>
        <source>неверный код команды «%1»</source>
        <translation>bad command code &apos;%1&apos;</translation>
    </message>
    <message>
        <source>не указан адрес блока</source>
        <translation>missing block address</translation>
    </message>
    <message>
        <source>неверный адрес блока «%1»</source>
        <translation>bad block address &apos;%1&apos;</translation>
    </message>
    <message>
        <source>код команды %1 не умещается в байт</source>
        <translation>command code %1 is not a byte</translation>
    </message>
    <message>
        <source>Использование: zarnsim [ПАРАМЕТР]...
Имитатор загрузчика устройства ZARN на псевдотерминале. Печатает первой
строкой стандартного вывода путь к ведомой стороне псевдотерминала, затем
отвечает на ней на запросы программы загрузки, пока не получит SIGTERM или
SIGINT (или пока неисправность не оборвёт линию).
</source>
        <translation>Usage: zarnsim [OPTION]...
Simulated boot loader of a ZARN device on a pseudo-terminal. Prints the slave
path of the pseudo-terminal as its first line on standard output, then answers
the uploader&apos;s requests on it until SIGTERM or SIGINT (or a hang-up fault).
</translation>
    </message>
    <message>
        <source>Устройство:
  --baud RATE          темп обоих направлений как у линии 8N1 на скорости
                       RATE: каждый байт занимает 10/RATE с; без него
                       отвечать как можно быстрее
  --whole              вместе с --baud передавать каждый кадр ответа и каждый
                       кусок текста одной записью, когда его последний байт
                       прошёл по линии, как USB-адаптер передаёт накопленное
  --flash-ms MS        время записи каждого блока до ответа на неё
  --flash-size BYTES   объём эмулируемой флеш-памяти (по умолчанию 1048576);
                       на блок за её пределами ответ — ошибка 21
  --banner TEXT        строка, печатаемая при входе в загрузчик
                       (по умолчанию &quot;ZARN boot loader 2.1\r\n&quot;)
  --accept-text TEXT   строка, печатаемая при успешной проверке
                       (по умолчанию &quot;Firmware accepted, restarting\r\n&quot;)
  --after-verify silent  после успешной проверки плата работает по своей
                       прошивке: ответов нет до SIGUSR1 (новая плата на
                       контактах: флеш-память стёрта, загрузчик отвечает)
  --dump FILE          при выходе записать флеш-память как записана (от
                       адреса 0 до конца старшего записанного блока); при
                       SIGUSR1 тоже — снятую плату
  --trace FILE         записывать с метками времени, в шестнадцатеричном виде,
                       каждый принятый запрос и каждый отправленный байт
  --link PATH          создать также символическую ссылку PATH на ведомую
                       сторону (удаляется при выходе)
  --seed N             начальное число для случайных неисправностей
                       (по умолчанию 1)
  --help               эта справка
  --version            показать версию
</source>
        <translation>Device:
  --baud RATE          pace both directions as an 8N1 line at RATE: every byte
                       takes 10/RATE s; without it, answer as fast as possible
  --whole              with --baud, hand each reply frame and each piece of
                       text over in one write once its last byte has crossed
                       the line, as a USB adapter passes on what it collected
  --flash-ms MS        time each block write takes before its reply
  --flash-size BYTES   emulated flash size (default 1048576); a block past it
                       is answered with error 21
  --banner TEXT        line printed on entering the loader
                       (default &quot;ZARN boot loader 2.1\r\n&quot;)
  --accept-text TEXT   line printed when verify succeeds
                       (default &quot;Firmware accepted, restarting\r\n&quot;)
  --after-verify silent  after a successful verify the board runs its
                       firmware: nothing is answered until SIGUSR1 (a new
                       board on the pins: flash erased, the loader answering)
  --dump FILE          on exit, write the flash as written (address 0 up to the
                       end of the highest block written); on SIGUSR1 too,
                       the board taken off
  --trace FILE         record every request received and every byte sent,
                       time-stamped, in hex
  --link PATH          also make a symbolic link PATH to the slave (removed on exit)
  --seed N             seed of the random faults (default 1)
  --help               this text
  --version            print the version
</translation>
    </message>
    <message>
        <source>Запросы нумеруются с 1 за всё время работы имитатора: считается каждый
правильный кадр запроса (повторы, команды не по порядку, следующие загрузки).
SEL выбирает запросы:
  N | N-M              запрос номер N, запросы с N по M
  all                  каждый запрос
  cmd=C[#I[-J]]        запросы с кодом команды C (1 вход, 2 дескриптор,
                       3 блок, 4 проверка); #I-J: только с I-го по J-й из них
  addr=A[#I[-J]]       записи блока по адресу A (десятичному или 0x шестн.)
</source>
        <translation>Requests are numbered from 1 over the simulator&apos;s lifetime: every valid request
frame counts (retries, out-of-order commands, later uploads). SEL selects
requests:
  N | N-M              request number N, requests N to M
  all                  every request
  cmd=C[#I[-J]]        requests with command code C (1 enter, 2 descriptor,
                       3 block, 4 verify); #I-J: only its I-th to J-th
  addr=A[#I[-J]]       block writes to address A (decimal or 0x hex)
</translation>
    </message>
    <message>
        <source>Неисправности (каждую можно задать несколько раз; все сочетаются):
  --silent             никогда ничего не отвечать
  --late SEL:MS        отправить ответ на MS мс позже (устройство всё это
                       время занято)
  --drop SEL           выполнить запрос, но не отправлять кадр ответа;
                       K:M принимается как запросы с K по M
  --error SEL:E        ответить кодом ошибки E (1..255 или &quot;nocode&quot; — ответ
                       об ошибке без байта кода); запрос не выполняется
  --error-cmd C:E      то же, что --error cmd=C:E
  --error-addr A:E     то же, что --error addr=A:E
  --reject-descriptor E  то же, что --error cmd=2:E
  --flip SEL[:BIT]     инвертировать бит BIT кадра ответа (бит 0 — младший
                       бит его первого байта; по умолчанию 24, младший бит
                       кода ответа)
  --duplicate SEL      отправить кадр ответа дважды подряд
  --text SEL:PLACE:TEXT  напечатать TEXT (экранирование \r \n \t \\ \xHH;
                       конец строки ставится в TEXT или не ставится) вместе
                       с ответом:
                       between  отдельно, за 20 мс до пачки ответа
                       before   в пачке, прямо перед кадром ответа
                       after    в пачке, сразу после кадра ответа
                       inside   строка, которую прерывает кадр ответа: первая
                                половина до кадра, остальное после него
                       after-ms=N  отдельно, через N мс (0..60000) после
                                пачки ответа; устройство занято до тех пор
  --noise [SEL:]N      N случайных байтов (всегда с 0xCB, никогда заголовок
                       кадра) перед кадром ответа; SEL по умолчанию all
  --false-start SEL    правильный заголовок ответа, объявляющий 64 байта
                       данных, без тела, перед кадром ответа
  --stall SEL:MS       отправить половину кадра ответа, подождать MS мс,
                       отправить остальное
  --hangup-after SEL   когда ответ на SEL прочитан, закрыть линию (как
                       выдернутый адаптер) и завершиться
  --hangup-on SEL      получив SEL, закрыть линию без ответа и завершиться
</source>
        <translation>Faults (each may be given several times; all combine):
  --silent             never answer anything
  --late SEL:MS        send the reply MS ms late (the device is busy meanwhile)
  --drop SEL           process the request but send no reply frame;
                       K:M is accepted for requests K to M
  --error SEL:E        answer with error code E (1..255, or &quot;nocode&quot; for an
                       error reply without a code byte); not processed
  --error-cmd C:E      the same as --error cmd=C:E
  --error-addr A:E     the same as --error addr=A:E
  --reject-descriptor E  the same as --error cmd=2:E
  --flip SEL[:BIT]     flip bit BIT of the reply frame (bit 0 = lowest bit of
                       its first byte; default 24, the reply code&apos;s lowest bit)
  --duplicate SEL      send the reply frame twice, back to back
  --text SEL:PLACE:TEXT  print TEXT (escapes \r \n \t \\ \xHH; put a line end
                       in TEXT or leave it out) with the reply:
                       between  on its own, 20 ms before the reply burst
                       before   in the burst, just before the reply frame
                       after    in the burst, just after the reply frame
                       inside   a line the reply frame interrupts: its first
                                half before the frame, the rest after it
                       after-ms=N  on its own, N ms (0..60000) after the
                                reply burst; the device is busy till then
  --noise [SEL:]N      N random bytes (always including 0xCB, never a frame
                       header) before the reply frame; SEL defaults to all
  --false-start SEL    a valid reply header announcing 64 data bytes, with no
                       body, before the reply frame
  --stall SEL:MS       send half the reply frame, pause MS ms, send the rest
  --hangup-after SEL   after the reply to SEL has been read, close the line
                       (as a pulled-out adapter) and exit
  --hangup-on SEL      on receiving SEL, close the line without answering and exit
</translation>
    </message>
    <message>
        <source>%1: нужно значение</source>
        <translation>%1 needs a value</translation>
    </message>
    <message>
        <source>%1: неверное число «%2» (допустимо %3..%4)</source>
        <translation>%1: bad number &apos;%2&apos; (%3..%4)</translation>
    </message>
    <message>
        <source>%1: ожидается SEL:VALUE, получено «%2»</source>
        <translation>%1: expected SEL:VALUE, got &apos;%2&apos;</translation>
    </message>
    <message>
        <source>%1: ожидается «silent», получено «%2»</source>
        <translation>%1: expected &apos;silent&apos;, got &apos;%2&apos;</translation>
    </message>
    <message>
        <source>%1: ожидается SEL:PLACE:TEXT, получено «%2»</source>
        <translation>%1: expected SEL:PLACE:TEXT, got &apos;%2&apos;</translation>
    </message>
    <message>
        <source>%1: неизвестное место «%2» (есть between, before, after, inside, after-ms=N)</source>
        <translation>%1: unknown place &apos;%2&apos; (between, before, after, inside, after-ms=N)</translation>
    </message>
    <message>
        <source>неизвестный параметр «%1» (см. --help)</source>
        <translation>unknown option &apos;%1&apos; (see --help)</translation>
    </message>
    <message>
        <source>нет доступа</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>операция не разрешена</source>
        <translation>Operation not permitted</translation>
    </message>
    <message>
        <source>нет такого файла или папки</source>
        <translation>No such file or directory</translation>
    </message>
    <message>
        <source>часть пути не папка</source>
        <translation>Not a directory</translation>
    </message>
    <message>
        <source>это папка</source>
        <translation>Is a directory</translation>
    </message>
    <message>
        <source>файл уже существует</source>
        <translation>File exists</translation>
    </message>
    <message>
        <source>нет места на диске</source>
        <translation>No space left on device</translation>
    </message>
    <message>
        <source>превышена дисковая квота</source>
        <translation>Disk quota exceeded</translation>
    </message>
    <message>
        <source>файловая система только для чтения</source>
        <translation>Read-only file system</translation>
    </message>
    <message>
        <source>файл слишком велик</source>
        <translation>File too large</translation>
    </message>
    <message>
        <source>ошибка ввода-вывода</source>
        <translation>Input/output error</translation>
    </message>
    <message>
        <source>слишком длинное имя</source>
        <translation>File name too long</translation>
    </message>
    <message>
        <source>слишком много символических ссылок</source>
        <translation>Too many levels of symbolic links</translation>
    </message>
    <message>
        <source>открыто слишком много файлов</source>
        <translation>Too many open files</translation>
    </message>
    <message>
        <source>в системе открыто слишком много файлов</source>
        <translation>Too many open files in system</translation>
    </message>
    <message>
        <source>недостаточно памяти</source>
        <translation>Cannot allocate memory</translation>
    </message>
    <message>
        <source>не удалось прочитать псевдотерминал: %1</source>
        <translation>reading the pseudo-terminal failed: %1</translation>
    </message>
    <message>
        <source>не удалось записать в псевдотерминал: %1</source>
        <translation>writing to the pseudo-terminal failed: %1</translation>
    </message>
    <message>
        <source>линия закрыта после запроса %1</source>
        <translation>hung up after request %1</translation>
    </message>
    <message>
        <source>не удалось дождаться псевдотерминала (poll): %1</source>
        <translation>poll failed: %1</translation>
    </message>
    <message>
        <source>не удалось создать файл дампа %1: %2</source>
        <translation>cannot create dump file %1: %2</translation>
    </message>
    <message>
        <source>не удалось записать файл дампа %1: %2</source>
        <translation>cannot write dump file %1: %2</translation>
    </message>
    <message>
        <source>не удалось открыть псевдотерминал: %1</source>
        <translation>cannot open a pseudo-terminal: %1</translation>
    </message>
    <message>
        <source>не удалось создать файл трассировки %1: %2</source>
        <translation>cannot create trace file %1: %2</translation>
    </message>
    <message>
        <source>не удалось создать ссылку %1: %2</source>
        <translation>cannot create link %1: %2</translation>
    </message>
</context>
</TS>
