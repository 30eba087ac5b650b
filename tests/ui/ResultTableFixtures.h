#pragma once
// Answers for test_result_model, kept out of the test source (moc cannot read raw strings).

// Three register list rows as the list statement answers (expanded layout). The second has no
// dates and a NULL status; the third a date with a time of day and the zero date.
inline const char* const ListJson =
    R"j([{"id":11,"ss":"112-233-445 95","Fam":"ИВАНОВА","Im":"АННА","Ot":"ПЕТРОВНА","Sex":"Ж","dr":"1950-05-17",)j"
    R"j("Region":"ЗАРЕЧНЫЙ","Locality":"ОЗЕРКИ","DateMO":"2018-03-01","DateKOD":"2018-03-10","DSPredCode":"C18.2",)j"
    R"j("MOName":"ГБУЗ ЦРБ","mo":7,"MOCreator":7,"DateLSLastNazn":"","DateLSLastVipis":"","status":1},)j"
    R"j({"id":12,"ss":"","Fam":"ПЕТРОВ","Im":"","Ot":"","Sex":"М","dr":"","Region":"","Locality":"",)j"
    R"j("DateMO":"","DateKOD":"","DSPredCode":null,"MOName":"ООД","mo":15,"MOCreator":15,"DateLSLastNazn":"",)j"
    R"j("DateLSLastVipis":"","status":null},)j"
    R"j({"id":13,"ss":"","Fam":"O'BRIEN","Im":"","Ot":"","Sex":"","dr":"1899-12-30","Region":"","Locality":"",)j"
    R"j("DateMO":"2018-03-14T10:30:15","DateKOD":"","DSPredCode":"","MOName":"","mo":0,"MOCreator":0,)j"
    R"j("DateLSLastNazn":"2018-04-01","DateLSLastVipis":"","status":0}])j"
    "\n";

// The prescription statement's answer in the compact layout: expression columns keep their text.
inline const char* const NaznJson =
    R"j({"fieldCount":6,"values":["ID","Date(r.DateNazn)","Date(r.DateOkon)","Name","Doz","Count",)j"
    R"j(5,"2018-04-01",null,"МОРФИН","10 мг",2,9,"2018-04-03","2018-04-20","ТРАМАДОЛ","50 мг",1],"rowCount":2})j";

inline const char* const VipisJson =
    R"j([{"ID":4,"Date(r.DateVipis)":"2018-05-02","Name":"МОРФИН","Doz":"10 мг","Count":5}])j";

// A list query that found nothing: even an expanded server answers in the compact layout.
inline const char* const EmptyListJson = R"j({"fieldCount":1,"values":["id"],"rowCount":0})j";

// An answer without most of the list's fields.
inline const char* const ShortListJson = R"j([{"ID":3,"Fam":"ИВАНОВА"}])j";
